// The friend-fight scene: the start held for the server, the count poll,
// own clears sent instead of counted, the server's end and result, the
// rematch states, the friend's presence, the interruptions with their one
// alert and 3.5 s way out, the silent rejoin on the configured server, and
// the foreground's way back into the room. The server is a scripted loopback
// peer where bytes matter, otherwise the holders and notifications the
// dispatcher would write and post.
#include <gtest/gtest.h>

#include <sys/types.h>
#include <unistd.h>

#include <atomic>
#include <fstream>
#include <mutex>
#include <thread>

#include "MatchFixture.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "data/QYDataAccess.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameFriendInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/RefPtr.h"
#include "engine/core/TextObject.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "match/FightRejoin.h"
#include "match/GameOverLayer.h"
#include "match/GamePKScene.h"
#include "match/ReadyGameLayer.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "overlays/QYAlertUtil.h"
#include "tests/support/ScriptedPeer.h"

namespace {

using mivo::test::I;
using mivo::test::T;
using namespace std::chrono_literals;

constexpr int kMe = 7;
constexpr int kFriend = 42;
constexpr int kRoom = 900;
constexpr double kReadyToGo = 2.5;  // bar completion and signs after the server's start

// Waits in real time for other threads: up to 3000 sleeps of 1 ms before giving up. After the loop
// the predicate runs once more, so it must still hold on a second call, and one that calls frame()
// runs an extra frame after success.
template <typename Predicate>
bool soon(Predicate predicate) {
    for (int i = 0; i < 3000 && !predicate(); ++i) {
        std::this_thread::sleep_for(1ms);
    }
    return predicate();
}

class GamePKSceneTest : public matchtest::MatchFixture {
  protected:
    // The server settings point at the scripted peer before any scene exists, because the scene's
    // own rejoin takes its host and port from them.
    void SetUp() override {
        MatchFixture::SetUp();
        QYNetControl::setupNetworkNotificationSwitch(true);
        QYUserData::loginUid = kMe;
        QYUserData::userInfo->setUid(kMe);
        QYUserData::userInfo->setName("me");
        QYPlayerData::opponentInfo->setUid(kFriend);
        QYPlayerData::opponentInfo->setName("friend");
        setFriendOnline(1);
        ServerSettings settings;
        settings.serverHost = "127.0.0.1";
        settings.serverPort = peer.port();
        ServerSettings::setup(settings);
        // The maker captures the fixture, so TearDown has to put nullptr back before the fixture
        // goes. It hands out an empty scene, so leaving can be checked without building a real
        // lobby.
        MatchScreen::setupLobbySceneMaker([this](int showCardIndex) -> engine::Scene* {
            lobbyRequests.push_back(showCardIndex);
            return engine::Scene::create();
        });
    }
    // The connection is closed and its threads are waited out before the peer and the scene are
    // let go. The static state they share with the scene would otherwise carry over into the next
    // test.
    void TearDown() override {
        QYNetControl::closeConnect();
        EXPECT_TRUE(soon([] {
            return QYBNSocketUitl::runningReceiveLoops() == 0 &&
                   !QYBNSocketUitl::_isOpenHeadThread.load();
        }));
        peer.closeClient();
        scene.reset();
        // Waited for after the scene is dropped, since a test may end with the ready bar still
        // held and its thread still watching isReadyOfFriendFightGame, which the next test sets
        // again.
        EXPECT_TRUE(soon([] { return ReadyGameLayer::runningPollThreads() == 0; }));
        MatchScreen::setupLobbySceneMaker(nullptr);
        MatchFixture::TearDown();
    }

    static void setFriendOnline(int state) {
        auto model = QYGameFriendInfoModel::createShared();
        model->setUid(kFriend);
        model->setOnlineState(state);
        QYUserData::insertGameFriend(model.get());
    }
    void connect() {
        wallClock.setStepping(true);  // heartbeats stay off the wire
        ASSERT_TRUE(QYNetControl::connectServerWithIp("127.0.0.1", peer.port(), kMe));
        ASSERT_TRUE(peer.accept());
        ASSERT_TRUE(peer.expect(T("<#CONNECT#>") + I(kMe)));
        connected = true;
    }
    void create() {
        QYPlayerData::roomIdOfPK = kRoom;  // the lobby's, from the fight's start
        scene = engine::RefPtr<GamePKScene>(GamePKScene::createWithIconCount(6));
        ASSERT_TRUE(scene);
        run(scene.get());
    }
    /// The server's start, then the ready-go's end.
    void serverStarts() {
        QYPlayerData::isReadyOfFriendFightGame = true;
        // The ready bar's poll thread posts the start, then ends: other work
        // queued by then (the network's) must not stand in for it.
        ASSERT_TRUE(soon([] {
            return engine::MainThreadQueue::instance().pendingCount() > 0 &&
                   ReadyGameLayer::runningPollThreads() == 0;
        }));
        frame();
        advance(kReadyToGo);
    }
    void createAndStart() {
        create();
        advance(0.85);
        if (connected) {
            ASSERT_TRUE(peer.expect(T("<#READY_TO_FINISH#>")));
        }
        serverStarts();
        ASSERT_TRUE(scene->getBoard().isGameStarted());
    }
    void setServerCounts(int left, int right) {
        QYDataAccess access;
        QYPlayerData::leftCleanCountOfPKGame = left;
        QYPlayerData::rightCleanCountOfPKGame = right;
    }
    /// Posts from another thread, as the receive thread does, and runs the
    /// work it queued.
    void postFromServer(const char* name, engine::Ref* object = nullptr) {
        std::thread([&] {
            engine::NotificationCenter::getInstance().postNotification(name, object);
        }).join();
        frame();
    }
    void postNumber(const char* name, int value) {
        postFromServer(name, engine::TextObject::createWithInt(value).get());
    }
    void showResult(bool win) {
        auto result = QYGameResultInfoModel::createShared();
        result->setIsWin(win);
        result->setGainedExp(20);
        result->setGainedNubi(40);
        postFromServer("RAV_GetFriendFightGameResult", result.get());
        advance(2.0);  // the entrance
    }
    void press(engine::Node* button) {
        auto drawn = renderer().findVisibleOf(button);
        ASSERT_TRUE(drawn);
        window().tap(drawn->centre);
    }
    void pressAgain() { press(over()->getGameAgainButton()); }
    GameOverLayer* over() const { return scene->getScreen().gameOverLayer(); }
    /// Ends the scene for the next case of a table; its end resets the
    /// match data, so the friend is set again.
    void endScene() {
        engine::Director::getInstance().replaceScene(engine::Scene::create());
        frame();
        scene.reset();
        frame();
        QYPlayerData::opponentInfo->setUid(kFriend);
    }
    bool alertShows(const char* box) { return renderer().isVisible(box); }

    mivo::test::ScriptedPeer peer;
    engine::RefPtr<GamePKScene> scene;
    // One entry for each lobby scene asked for, holding the index passed to the maker; the ways
    // out tested in this file pass -1. Comparing the whole vector with {-1} also catches a second
    // request.
    std::vector<int> lobbyRequests;
    bool connected = false;
};

TEST_F(GamePKSceneTest, TheStartWaitsAtEightyPercentForTheServerAfterSayingReady) {
    QYPlayerData::isReadyOfFriendFightGame = true;  // stale: the scene starts from false
    connect();
    create();
    EXPECT_FALSE(QYPlayerData::isReadyOfFriendFightGame.load());
    EXPECT_EQ(QYPlayerData::leftCleanCountOfPKGame.load(), 0);
    advance(0.85);
    EXPECT_TRUE(peer.expect(T("<#READY_TO_FINISH#>")));
    advance(5.0);  // no start from the server: held
    EXPECT_TRUE(scene->getScreen().readyGameLayer()->isVisible());
    EXPECT_FALSE(scene->getBoard().isGameStarted());
    serverStarts();
    EXPECT_TRUE(scene->getBoard().isGameStarted());
    EXPECT_FALSE(scene->getScreen().readyGameLayer()->isVisible());
    EXPECT_FALSE(QYPlayerData::isReadyOfFriendFightGame.load());
}

TEST_F(GamePKSceneTest, ThePollTakesGrowingCountsUpToThePairsOnly) {
    createAndStart();
    struct Step {
        int serverLeft, serverRight, barLeft, barRight;
    };
    const Step steps[] = {
        {1, 0, 1, 0},     // one own clear
        {3, 6, 3, 6},     // a jump from 0 to 6 shows at once
        {2, 5, 3, 6},     // counts never shrink
        {36, 7, 3, 7},    // above the 35 pairs: ignored, the other side still moves
        {35, 99, 35, 7},  // exactly the pairs is a count
    };
    // The steps build on one another and cannot be reordered: 2/5 tests shrinking only because 3/6
    // came before, and 36/7 leaves the left side at 3 while the right goes from 6 to 7. The 0.21 s
    // are enough for one poll.
    for (const Step& step : steps) {
        SCOPED_TRACE(std::to_string(step.serverLeft) + "/" + std::to_string(step.serverRight));
        setServerCounts(step.serverLeft, step.serverRight);
        advance(0.21);
        EXPECT_EQ(scene->getBoard().leftCleanCount(), step.barLeft);
        EXPECT_EQ(scene->getBoard().rightCleanCount(), step.barRight);
    }
    engine::Sprite* bar = scene->getScreen().leftProgressBar();
    EXPECT_FLOAT_EQ(bar->getTextureRect().size.width,
                    static_cast<float>(bar->getTexture()->getPixelsWide()));
}

TEST_F(GamePKSceneTest, AnOwnClearIsSentNotCountedAndAnEmptyBoardOnlyLocks) {
    connect();
    createAndStart();
    BoardModel& board = scene->getBoard();
    // Two tiles of one type side by side link directly.
    for (int x = 0; x < board.gridWidth(); ++x) {
        for (int y = 0; y < board.gridHeight(); ++y) {
            board.setCellValue(x, y, 0);
        }
    }
    board.setCellValue(0, 0, 1);
    board.setCellValue(1, 0, 1);
    board.addSelectedMapPosit(0, 0);
    board.addSelectedMapPosit(1, 0);
    EXPECT_EQ(board.leftCleanCount(), 0);  // until the server's count arrives
    EXPECT_TRUE(board.isGameOver());       // the board was emptied: locked
    advance(1.0);
    // The clear and nothing after it: the end is the server's to say.
    QYNetControl::requestOnlineNumber();  // a marker
    EXPECT_TRUE(peer.expect(T("<#ADD_POINT#>") + T("<#QUERY_ONLINE#>")));
    EXPECT_FALSE(over()->isVisible());  // no result without the server's
    setServerCounts(1, 0);
    advance(0.21);  // the poll still runs
    EXPECT_EQ(board.leftCleanCount(), 1);
    showResult(true);
    EXPECT_TRUE(over()->isVisible());
    setServerCounts(2, 4);
    advance(0.5);  // the result stopped the poll
    EXPECT_EQ(board.leftCleanCount(), 1);
    EXPECT_EQ(board.rightCleanCount(), 0);
}

TEST_F(GamePKSceneTest, AgainButtonStatesFollowThePressesAndTheFriend) {
    connect();
    createAndStart();
    showResult(false);
    enum Event { Press, Invitation, StrangerInvitation, FriendLeft, StrangerLeft, RejoinGone };
    struct Case {
        const char* name;
        RematchState from;
        Event event;
        RematchState to;
        std::string sent;
    };
    const Case cases[] = {
        {"press idle asks", RematchState::Idle, Press, RematchState::Waiting,
         T("<#FIGHT_IN_GAME#>") + I(kFriend)},
        {"press invited agrees", RematchState::Invited, Press, RematchState::Invited,
         T("<#FIGHT_AGREE_INGAME#>") + I(kFriend)},
        {"press waiting", RematchState::Waiting, Press, RematchState::Waiting, ""},
        {"press gone", RematchState::FriendGone, Press, RematchState::FriendGone, ""},
        {"invited while idle", RematchState::Idle, Invitation, RematchState::Invited, ""},
        {"invited while waiting", RematchState::Waiting, Invitation, RematchState::Invited, ""},
        {"invited when gone", RematchState::FriendGone, Invitation, RematchState::FriendGone, ""},
        {"a stranger's invitation", RematchState::Idle, StrangerInvitation, RematchState::Idle, ""},
        {"friend left", RematchState::Waiting, FriendLeft, RematchState::FriendGone, ""},
        {"a stranger left", RematchState::Invited, StrangerLeft, RematchState::Invited, ""},
        {"rejoin says friend gone", RematchState::Idle, RejoinGone, RematchState::FriendGone, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        over()->setupGameAgainState(c.from);
        switch (c.event) {
            case Press:
                pressAgain();
                break;
            case Invitation:
                postNumber("RAV_ReceiveFriendFightGameAgainInvitation", kFriend);
                break;
            case StrangerInvitation:
                postNumber("RAV_ReceiveFriendFightGameAgainInvitation", kFriend + 1);
                break;
            case FriendLeft:
                postNumber("RAV_ReceiveFriendFightOppositeLeave", kFriend);
                break;
            case StrangerLeft:
                postNumber("RAV_ReceiveFriendFightOppositeLeave", kFriend + 1);
                break;
            case RejoinGone:
                postNumber("RAV_ReceiveFriendFightReconnectResult", 1);
                break;
        }
        EXPECT_EQ(over()->getGameAgainBtnState(), c.to);
        // What the case sends and nothing more (states 1 and 3 send nothing).
        QYNetControl::requestOnlineNumber();  // a marker
        EXPECT_TRUE(peer.expect(c.sent + T("<#QUERY_ONLINE#>")));
    }
}

TEST_F(GamePKSceneTest, BothPressingAgainAtOnceAgreeAndTheServerRestartsTheFight) {
    connect();
    createAndStart();
    setServerCounts(10, 12);
    advance(0.21);
    showResult(true);
    pressAgain();  // ours crosses the friend's
    ASSERT_TRUE(peer.expect(T("<#FIGHT_IN_GAME#>") + I(kFriend)));
    postNumber("RAV_ReceiveFriendFightGameAgainInvitation", kFriend);
    ASSERT_EQ(over()->getGameAgainBtnState(), RematchState::Invited);
    pressAgain();
    ASSERT_TRUE(peer.expect(T("<#FIGHT_AGREE_INGAME#>") + I(kFriend)));

    postNumber("RAV_ReceiveFriendFightGameAgainReadyStart", kFriend + 1);  // not ours
    EXPECT_TRUE(over()->isVisible());
    postNumber("RAV_ReceiveFriendFightGameAgainReadyStart", kFriend);
    EXPECT_FALSE(over()->isVisible());
    EXPECT_EQ(over()->getGameAgainBtnState(), RematchState::Idle);
    EXPECT_TRUE(scene->getScreen().readyGameLayer()->isVisible());
    EXPECT_EQ(scene->getBoard().leftCleanCount(), 0);
    EXPECT_EQ(scene->getBoard().rightCleanCount(), 0);
    EXPECT_EQ(QYPlayerData::rightCleanCountOfPKGame.load(), 0);
    EXPECT_FALSE(scene->getBoard().isGameStarted());
    advance(0.85);
    EXPECT_TRUE(peer.expect(T("<#READY_TO_FINISH#>")));
    serverStarts();
    EXPECT_TRUE(scene->getBoard().isGameStarted());
}

TEST_F(GamePKSceneTest, TheFriendGoingOfflineOrLeavingTheTableShowsGoneWithinASecond) {
    struct Case {
        const char* name;
        int state;  // -1: removed from the friend table
    };
    for (const Case& c : {Case{"offline", 0}, Case{"no longer a friend", -1}}) {
        SCOPED_TRACE(c.name);
        setFriendOnline(1);
        createAndStart();
        showResult(true);  // its entrance ends: the presence check runs
        advance(1.0);
        EXPECT_EQ(over()->getGameAgainBtnState(), RematchState::Idle);
        setFriendOnline(2);  // in a fight still counts as present
        advance(1.0);
        EXPECT_EQ(over()->getGameAgainBtnState(), RematchState::Idle);
        if (c.state < 0) {
            QYDataAccess access;
            QYUserData::gameFriends.erase(kFriend);
        } else {
            setFriendOnline(c.state);
        }
        advance(1.0);
        EXPECT_EQ(over()->getGameAgainBtnState(), RematchState::FriendGone);
        endScene();
    }
}

TEST_F(GamePKSceneTest, InterruptionsShowOneAlertAndLeaveAfterThreeAndAHalfSeconds) {
    struct Case {
        const char* name;
        const char* notification;
        int number;  // -1: no object
        int repeats;
        const char* box;
    };
    const Case cases[] = {
        {"friend quit, twice", "RAV_ReceiveFriendLeaveInTheGame", -1, 2,
         "images/qyalert_box_gameInterruption.png"},
        {"room timed out", "RAV_ReceiveFriendFightRoomTimeOut", kRoom, 1,
         "images/qyalert_box_PK_roomTimeOut.png"},
        {"rejoin says over", "RAV_ReceiveFriendFightReconnectResult", 0, 1,
         "images/qyalert_box_gameFightOverAndLeavel.png"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        lobbyRequests.clear();
        createAndStart();
        for (int i = 0; i < c.repeats; ++i) {
            if (c.number < 0) {
                postFromServer(c.notification);
            } else {
                postNumber(c.notification, c.number);
            }
        }
        advance(0.4);
        EXPECT_TRUE(alertShows(c.box));
        int alerts = 0;
        for (engine::Node* child : scene->getChildren()) {
            alerts += QYAlertUtil::alertOf(child) ? 1 : 0;
        }
        EXPECT_EQ(alerts, 1);
        advance(3.0);
        EXPECT_TRUE(lobbyRequests.empty());
        advance(0.2);  // 3.5 s without a touch
        EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
        scene.reset();

        // The same alert's confirm leaves at once.
        SCOPED_TRACE("confirmed");
        lobbyRequests.clear();
        createAndStart();
        if (c.number < 0) {
            postFromServer(c.notification);
        } else {
            postNumber(c.notification, c.number);
        }
        advance(0.4);
        auto ok = renderer().findVisible("images/qyalert_btn_ok.png");
        ASSERT_TRUE(ok);
        window().tap(ok->centre);
        advance(0.3);  // the alert's hide, then its confirm
        EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
        advance(3.5);  // the delayed way out finds the scene leaving already
        EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
        scene.reset();
    }
}

TEST_F(GamePKSceneTest, StaleNotificationsForAnotherRoomOrAShownResultAreIgnored) {
    createAndStart();
    postNumber("RAV_ReceiveFriendFightRoomTimeOut", kRoom + 1);
    showResult(true);
    postNumber("RAV_ReceiveFriendFightReconnectResult", 0);
    // Longer than the 3.5 s an alert waits, so one shown and already gone would still be caught by
    // the lobby request it had made.
    advance(4.0);
    EXPECT_FALSE(alertShows("images/qyalert_box_PK_roomTimeOut.png"));
    EXPECT_FALSE(alertShows("images/qyalert_box_gameFightOverAndLeavel.png"));
    EXPECT_TRUE(lobbyRequests.empty());
}

TEST_F(GamePKSceneTest, EachSuccessfulRejoinAllowsOneMoreAFailedOneLeavesTheNextToTheAlert) {
    connect();
    createAndStart();
    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        peer.closeClient();  // the server's side of the connection ends
        ASSERT_TRUE(soon([] { return !QYNetControl::isConnect(); }));
        // Frames until the queued loss has run and connected again.
        ASSERT_TRUE(soon([this] {
            frame();
            return QYNetControl::isConnect();
        }));
        ASSERT_TRUE(peer.accept());  // on the configured host and port
        EXPECT_TRUE(peer.expect(T("<#CONNECT#>") + I(kMe)));
        // The rejoin greets again like a first connection and then names the user and the room,
        // here 7 and 900; the two messages are awaited in that order.
        EXPECT_TRUE(peer.expect(T("<#RECONNECT_PK#>") + I(kMe) + I(kRoom)));
        EXPECT_TRUE(scene->getIsAllowReconnect());
        advance(0.4);
        EXPECT_FALSE(alertShows("images/qyalert_box_disconnect.png"));
    }
    // Listening stops before the connection is closed, so the rejoin that the loss sets off finds
    // nobody on the port.
    peer.stopListening();
    peer.closeClient();
    // The loss, then the failed attempt's own loss: the alert.
    ASSERT_TRUE(soon([] { return !QYNetControl::isConnect(); }));
    ASSERT_TRUE(soon([this] {
        frame();
        return !scene->getIsAllowReconnect();
    }));
    ASSERT_TRUE(soon([this] {
        frame();
        return alertShows("images/qyalert_box_disconnect.png");
    }));
    advance(0.4);
    EXPECT_TRUE(alertShows("images/qyalert_box_disconnect.png"));
    advance(3.2);
    EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
}

TEST_F(GamePKSceneTest, TheForegroundAsksBackIntoTheRoomUnlessTheResultShows) {
    connect();
    createAndStart();
    engine::NotificationCenter& centre = engine::NotificationCenter::getInstance();
    centre.postNotification("RAV_AppDidEnterBackground");
    centre.postNotification("RAV_AppWillEnterForeground");
    EXPECT_FALSE(scene->getBoard().isPaused());  // the fight goes on
    frame();
    advance(0.15);
    EXPECT_TRUE(peer.expect(T("<#RETURN_GAME#>") + I(kRoom)));

    showResult(true);
    centre.postNotification("RAV_AppWillEnterForeground");
    frame();
    advance(0.15);
    over()->setupGameAgainState(RematchState::Idle);
    pressAgain();  // the next bytes on the wire
    EXPECT_TRUE(peer.expect(T("<#FIGHT_IN_GAME#>") + I(kFriend)));
}

// The drawn card's look leaves the room for the lobby's page of that card;
// a draw answer naming no card (0) opens the first card's page.
TEST_F(GamePKSceneTest, LookingAtTheDrawnCardLeavesTheRoomForItsPage) {
    struct Case {
        int cardNumber;
        int pageIndex;
    };
    connect();
    for (const Case& c : {Case{4, 3}, Case{1, 0}, Case{0, 0}}) {
        SCOPED_TRACE(c.cardNumber);
        lobbyRequests.clear();
        createAndStart();
        showResult(true);
        auto draw = QYDrawCardResultInfoModel::createShared();
        draw->setIsGetCard(true);
        draw->setCardNumber(c.cardNumber);
        postFromServer("RAV_GetDrawNiangCardResult", draw.get());
        advance(1.0);
        press(scene->getScreen().drawNiangCardLayer()->getLookButton());
        EXPECT_TRUE(peer.expect(T("<#QUIT_TO_MENU#>") + I(kFriend)));
        EXPECT_EQ(lobbyRequests, std::vector<int>{c.pageIndex});
        endScene();
    }
}

// A fight's log tells every touch and the links of every kind.
TEST_F(GamePKSceneTest, TheFightLogsTouchesAndEveryLink) {
    createAndStart();
    BoardModel& board = scene->getBoard();
    for (int x = 0; x < board.gridWidth(); ++x) {
        for (int y = 0; y < board.gridHeight(); ++y) {
            board.setCellValue(x, y, 0);
        }
    }
    board.setCellValue(0, 0, 1);
    board.setCellValue(1, 0, 1);
    board.setCellValue(3, 3, 2);  // a pair left, so the board goes on
    board.setCellValue(4, 3, 2);
    auto tapCell = [&](int x, int y) {
        const BoardVec2 at = board.indexToScenePosition(x, y);
        window().tap(engine::Vec2(at.x, at.y));
    };
    tapCell(0, 0);
    tapCell(1, 0);
    EXPECT_TRUE(logs.contains("Location point x="));
    EXPECT_TRUE(logs.contains("转化成 Map坐标 (0.000000,0.000000)"));
    EXPECT_TRUE(logs.contains("转化成 Map坐标 (1.000000,0.000000)"));
    EXPECT_TRUE(logs.contains("=== 是直线连接"));
    EXPECT_EQ(board.cellValue(0, 0), 0);  // linked straight and cleared
}

// A server notification that is being delivered on the receive thread while
// the main thread destroys the scene: the observer must not read the scene
// (under ASan the old observer's read of the destroyed scene was a use after
// free). The delivery is held inside the scene's observer by the data lock,
// which the observer takes for the friend's uid and this thread holds until
// the scene is gone.
TEST_F(GamePKSceneTest, APostRacingTheScenesDestructionTouchesNothingOfIt) {
    const char* kName = "RAV_ReceiveFriendFightGameAgainInvitation";
    // Registered before the scene's observer, so it runs just before it and
    // tells which thread delivers.
    std::atomic<pid_t> poster{0};
    const int marker = 0;
    engine::NotificationCenter& centre = engine::NotificationCenter::getInstance();
    centre.addObserver(&marker, kName,
                       [&](engine::Ref*) { poster = static_cast<pid_t>(gettid()); });
    createAndStart();
    showResult(false);
    std::unique_lock<std::recursive_mutex> hold(QYDataAccess::mutex());
    engine::RefPtr<engine::TextObject> uid = engine::TextObject::createWithInt(kFriend);
    std::thread delivery([&] { centre.postNotification(kName, uid.get()); });
    // Until the delivering thread waits for the lock, inside the observer.
    const auto deadline = std::chrono::steady_clock::now() + 5s;
    auto waiting = [&] {
        if (poster.load() == 0) {
            return false;
        }
        std::ifstream stat("/proc/self/task/" + std::to_string(poster.load()) + "/stat");
        std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
        const std::size_t close = text.rfind(')');
        return close != std::string::npos && close + 2 < text.size() && text[close + 2] == 'S';
    };
    while (!waiting() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::yield();
    }
    EXPECT_TRUE(waiting());
    // The fight is no longer the running scene, and goes.
    engine::Director::getInstance().replaceScene(engine::Scene::create());
    frame();
    scene.reset();
    EXPECT_TRUE(logs.contains("GamePKScene 析构"));
    // Its end reset the match data; the friend is the friend again (a next
    // fight with them), so the held observer goes on past its uid test.
    QYPlayerData::opponentInfo->setUid(kFriend);
    hold.unlock();
    delivery.join();
    centre.removeAllObservers(&marker);
    frame();  // what the observer queued: nothing may reach the gone scene
    advance(1.0);
    EXPECT_TRUE(lobbyRequests.empty());
}

TEST_F(GamePKSceneTest, LeavingTellsTheServerWhichWay) {
    connect();
    createAndStart();
    showResult(true);
    press(over()->getBackButton());
    // From the result the back button leaves at once, with a message naming the friend; no alert
    // has to be confirmed first.
    EXPECT_TRUE(peer.expect(T("<#QUIT_TO_MENU#>") + I(kFriend)));
    EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
}

}  // namespace

namespace {

FightRejoin reloadedFight() {
    FightRejoin note;
    note.roomId = kRoom;
    note.difficulty = 6;
    note.me = {kMe, "me again", "", 4};
    note.friendPlayer = {kFriend, "the friend", "", 5};
    return note;
}

int tilesOn(const BoardModel& board) {
    int tiles = 0;
    for (int value : board.dataMap()) {
        tiles += value > 0 ? 1 : 0;
    }
    return tiles;
}

}  // namespace

TEST_F(GamePKSceneTest, ASceneMadeForARejoinAsksBackBeforeAnythingElseAndGoesOnFromTheCounts) {
    wallClock.setStepping(true);            // heartbeats stay off the wire
    QYPlayerData::opponentInfo->setUid(0);  // nothing left of the fight in memory
    scene = engine::RefPtr<GamePKScene>(GamePKScene::createForRejoin(reloadedFight()));
    ASSERT_TRUE(scene);
    run(scene.get());
    ASSERT_TRUE(peer.accept());
    // Nothing the lobby would ask first: the server would count it as leaving.
    EXPECT_TRUE(peer.expect(T("<#CONNECT#>") + I(kMe)));
    EXPECT_TRUE(peer.expect(T("<#RECONNECT_PK#>") + I(kMe) + I(kRoom)));
    EXPECT_TRUE(peer.expect(T("<#U_FRIENDS#>")));
    EXPECT_EQ(QYPlayerData::opponentInfo->getUid(), kFriend);
    EXPECT_EQ(QYUserData::userInfo->getName(), "me again");
    advance(0.85);
    EXPECT_TRUE(peer.expect(T("<#READY_TO_FINISH#>")));
    setServerCounts(12, 20);  // the rejoin's counts
    serverStarts();
    const BoardModel& board = scene->getBoard();
    ASSERT_TRUE(board.isGameStarted());
    EXPECT_EQ(tilesOn(board), 70 - 2 * 12);
    EXPECT_EQ(board.leftCleanCount(), 12);
    EXPECT_EQ(board.rightCleanCount(), 20);
    // While the fight runs a restarted program could rejoin it again.
    const std::optional<FightRejoin> note = scene->rejoinNote();
    ASSERT_TRUE(note);
    EXPECT_EQ(note->toText(), reloadedFight().toText());
    showResult(true);
    EXPECT_FALSE(scene->rejoinNote());
}

TEST_F(GamePKSceneTest, ARejoinAnsweredOverOrFriendGoneBeforeAnyResultLeavesForTheLobby) {
    for (const int code : {0, 1}) {
        SCOPED_TRACE(code);
        lobbyRequests.clear();
        createAndStart();
        ASSERT_TRUE(scene->rejoinNote());
        postNumber("RAV_ReceiveFriendFightReconnectResult", code);
        advance(0.4);
        EXPECT_TRUE(alertShows("images/qyalert_box_gameFightOverAndLeavel.png"));
        EXPECT_FALSE(scene->rejoinNote());
        advance(3.2);
        EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
    }
}

TEST_F(GamePKSceneTest, ASceneMadeForARejoinThatCannotLogInSaysSoAndLeavesForTheLobby) {
    peer.stopListening();
    scene = engine::RefPtr<GamePKScene>(GamePKScene::createForRejoin(reloadedFight()));
    ASSERT_TRUE(scene);
    run(scene.get());
    advance(0.4);
    EXPECT_TRUE(alertShows("images/qyalert_box_disconnect.png"));
    EXPECT_FALSE(scene->rejoinNote());
    advance(3.2);
    EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
}
