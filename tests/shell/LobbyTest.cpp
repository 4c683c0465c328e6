// The lobby's random match, its disconnect alert and its background rules.

#include <atomic>
#include <chrono>
#include <string>
#include <thread>

#include "ShellFixture.h"
#include "board/BoardRandom.h"
#include "data/GameSettings.h"
#include "data/GameText.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "engine/image/Texture.h"
#include "engine/platform/FileUtils.h"
#include "engine/store/KeyValueStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "match/GameScene.h"
#include "match/MatchSuccessLayer.h"
#include "net/NotificationNames.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYLoginBackoff.h"
#include "net/QYNetControl.h"
#include "shell/QYGameRulesLayer.h"
#include "shell/StartGameScene.h"
#include "tests/support/NodeSearch.h"

namespace {

using mivo::test::centre;
using mivo::test::I;
using mivo::test::T;

using mivo::test::findNamed;

// Null when nothing under the lobby has this name or the node is no button. The tests use the
// result unchecked, so each name passed in must exist in the lobby's layout.
engine::Button* button(StartGameScene* lobby, const char* name) {
    return dynamic_cast<engine::Button*>(findNamed(lobby, name));
}

// Builds the server's answer to a random match request as one run of fields, so their order and
// number matter. The 5 is the last value before the stages, and the match test expects it back as
// difficultyLevel.
std::string randomMatchAnswer(const std::string& name) {
    std::string bytes =
        T("<#GET_RANDOM_PLAYER#>") + I(900000007) + T(name) + T("nopic") + I(3) + I(0) + I(5);
    // Seven stage values follow the fixed fields, each 100.
    for (int stage = 0; stage < 7; ++stage) {
        bytes += I(100);
    }
    return bytes;
}

class LobbyTest : public shelltest::ShellFixture {
  protected:
    void tap(engine::Node* node) { window().tap(centre(node)); }

    /// The d that gameMatch(true) draws with the fixture's wall clock.
    float expectedDelay() {
        // The same seed gives the same draws, so this holds only while the wall clock does not
        // move between this call and gameMatch(true). The first draw is thrown away because the
        // delay comes from the second.
        seedRandom(wallClock);
        rand01();
        return StartGameScene::matchDelayForRandom(rand01());
    }
};

TEST(MatchDelayTest, DrawsOneTwoOrThreeSeconds) {
    struct Case {
        float x;
        float delay;
    };
    // The expected delays fit the whole tenths of x modulo 3, plus 1. For 0.59 that is 5,
    // remainder 2, so 3 seconds; for 1.0 it is 10, remainder 1, so 2 seconds. Hence 1.0 itself is
    // a valid input.
    const Case cases[] = {{0.0f, 1},  {0.09f, 1}, {0.1f, 2},  {0.2f, 3}, {0.3f, 1},
                          {0.45f, 2}, {0.59f, 3}, {0.99f, 1}, {1.0f, 2}};
    for (const Case& c : cases) {
        EXPECT_EQ(StartGameScene::matchDelayForRandom(c.x), c.delay) << "x = " << c.x;
    }
}

TEST_F(LobbyTest, StartsConnectedWithTheLobbyTagAndHiddenOverlays) {
    StartGameScene* lobby = startLobby();
    EXPECT_EQ(lobby->getTag(), 5000);
    EXPECT_FALSE(lobby->getMatchSuccessLayer()->isVisible());
    EXPECT_FALSE(lobby->getRulesLayer()->isVisible());
    // The match success layer lies above the rules layer, so it covers the rules if both are
    // visible.
    EXPECT_EQ(lobby->getMatchSuccessLayer()->getLocalZOrder(), 10);
    EXPECT_EQ(lobby->getRulesLayer()->getLocalZOrder(), 8);
    EXPECT_FALSE(button(lobby, "btn_nomatch")->isVisible());
    EXPECT_TRUE(button(lobby, "btn_friends")->isVisible());
    EXPECT_TRUE(logs.contains("是否连接成功 1"));
    EXPECT_EQ(alertCount(), 0);
}

TEST_F(LobbyTest, CancelWorksOnlyUntilTheRequestIsSent) {
    StartGameScene* lobby = startLobby();
    // Worked out before the tap, while the wall clock still has the value the lobby will seed
    // with.
    const float d = expectedDelay();
    tap(button(lobby, "btn_match"));
    ASSERT_TRUE(lobby->getIsMatching());
    EXPECT_TRUE(logs.contains("随机的时间是 " + std::to_string(d)));
    engine::Button* cancel = button(lobby, "btn_nomatch");
    EXPECT_TRUE(cancel->isVisible());
    EXPECT_FALSE(button(lobby, "btn_match")->isVisible());

    // The two steps straddle the delay. With d = 2 the button is checked at 1.95 s, when
    // cancelling is still possible, and again at 2.05 s, when the request has gone out.
    advance(d - 0.05);
    EXPECT_TRUE(cancel->isEnabled());
    EXPECT_TRUE(lobby->isScheduled(StartGameScene::kTimerSendMatch));
    advance(0.1);
    EXPECT_FALSE(cancel->isEnabled());
    EXPECT_FALSE(lobby->isScheduled(StartGameScene::kTimerSendMatch));
    EXPECT_TRUE(logs.contains("发送获取自动匹配信息"));

    tap(cancel);  // disabled: nothing happens, the request is out
    EXPECT_TRUE(lobby->getIsMatching());
    // Sending the request swaps one timer for another: from now on the lobby waits for the
    // opponent's data.
    EXPECT_TRUE(lobby->isScheduled(StartGameScene::kTimerWaitPlayerInfo));
}

TEST_F(LobbyTest, CancelBeforeTheDelayStopsTheMatch) {
    StartGameScene* lobby = startLobby();
    tap(button(lobby, "btn_match"));
    // Half a second is less than the shortest delay of 1 s, so the cancel comes before the request
    // whatever delay was drawn.
    advance(0.5);
    tap(button(lobby, "btn_nomatch"));
    EXPECT_FALSE(lobby->getIsMatching());
    EXPECT_TRUE(button(lobby, "btn_match")->isVisible());
    EXPECT_FALSE(lobby->isScheduled(StartGameScene::kTimerSendMatch));
    EXPECT_FALSE(lobby->isScheduled(StartGameScene::kTimerWaitPlayerInfo));
    // With the 0.5 s before, this passes the longest delay of 3 s, so a send timer still running
    // would have logged its request by now.
    advance(3.0);
    EXPECT_FALSE(logs.contains("发送获取自动匹配信息"));
}

TEST_F(LobbyTest, NoOpponentWithinTenSecondsShowsTheMatchFailedAlert) {
    StartGameScene* lobby = startLobby();
    const float d = expectedDelay();
    lobby->gameMatch(true);
    // The ten seconds count from the request and not from the start of the match. With d = 2 there
    // is no alert yet at 11.95 s, and there is one by 12.05 s.
    advance(d + 10 - 0.05);
    EXPECT_EQ(alertCount(), 0);
    advance(0.1);
    EXPECT_FALSE(lobby->getIsMatching());
    EXPECT_EQ(alertCount(), 1);
    // Lets the alert's pop-in end before its picture is looked for.
    advance(0.4);
    EXPECT_TRUE(renderer().isVisible("images/qyalert_box_matchFail.png"));
}

TEST_F(LobbyTest, AnOpponentLeadsIntoTheMatchFiveSecondsLater) {
    StartGameScene* lobby = startLobby();
    const float d = expectedDelay();
    lobby->gameMatch(true);
    // Goes just past the delay, so the request is out and the lobby is waiting when the answer
    // arrives.
    advance(d + 0.05);
    peer->send(randomMatchAnswer("Rival"));
    // The answer reaches the client through the peer's connection, so the number of frames it
    // takes is not fixed. The test runs frames until the layer shows.
    ASSERT_TRUE(frameUntil([&] { return lobby->getMatchSuccessLayer()->isVisible(); }));
    EXPECT_FALSE(lobby->isScheduled(StartGameScene::kTimerWaitPlayerInfo));
    EXPECT_TRUE(playedEffect("sound/e_matchSuccess.mp3"));
    EXPECT_EQ(QYPlayerData::difficultyLevel.load(), 5);

    engine::Director& director = engine::Director::getInstance();
    // The checks at 4.9 s and 5.1 s straddle the five seconds for which the success layer stays
    // before the game scene replaces the lobby.
    advance(4.9);
    EXPECT_EQ(director.getRunningScene(), lobby);
    advance(0.2);
    EXPECT_NE(dynamic_cast<GameScene*>(director.getRunningScene()), nullptr);
    EXPECT_TRUE(logs.contains("进入游戏"));
}

TEST_F(LobbyTest, TwoDisconnectsInARowShowOneAlertAndReArmTheSecond) {
    StartGameScene* lobby = startLobby();
    // Both posts come before the frame, so that one frame handles both. The first shows the alert
    // and lowers the flag; the second finds the flag down, shows nothing and raises it again. That
    // is why the third post below shows a second alert.
    post("RAV_Disconnect");
    post("RAV_Disconnect");
    frame();
    EXPECT_EQ(alertCount(), 1);
    EXPECT_TRUE(lobby->getIsAllowDisconnectAlert());
    post("RAV_Disconnect");
    frame();
    EXPECT_EQ(alertCount(), 2);
}

TEST_F(LobbyTest, TheDisconnectAlertsRetryReportsAFailureToConnect) {
    StartGameScene* lobby = startLobby();
    bool failed = false;
    lobby->setupReconnectFailedCallback([&] { failed = true; });
    QYNetControl::closeConnect();  // posts "RAV_Disconnect"
    // The peer must stop listening before the alert is answered, or the retry would find it and
    // connect.
    peer->stopListening();
    frame();
    ASSERT_EQ(alertCount(), 1);
    advance(0.4);  // pop-in
    // The alert is the child added last to the running scene, so nothing else may join the scene
    // between its appearance and this line.
    engine::Node* alert = engine::Director::getInstance().getRunningScene()->getChildren().back();
    // The ok button is the alert box's only button.
    engine::Node* box = alert->getChildren().front();
    tap(box->getChildren().back());
    advance(0.4);  // shrink, then the retry
    EXPECT_TRUE(failed);
    EXPECT_FALSE(lobby->getIsMatching());
}

TEST_F(LobbyTest, BackgroundOfExactlySixSecondsIsShort) {
    struct Case {
        int seconds;
        bool isLong;
    };
    // Six seconds away still counts as short and seven as long, so the limit itself belongs to the
    // short side. Each round uses a lobby of its own.
    for (Case c : {Case{6, false}, Case{7, true}}) {
        StartGameScene* lobby = startLobby();
        post("RAV_AppDidEnterBackground");
        // Time in the background is measured on the wall clock and not in game time, so the test
        // moves that clock and runs no frames.
        EXPECT_EQ(lobby->getEnterBackgroundTime(), wallClock.seconds());
        // Entering the background lowers the flag, so a disconnect while the game is away does not
        // bring up the alert.
        EXPECT_FALSE(lobby->getIsAllowDisconnectAlert());
        wallClock.addSeconds(c.seconds);
        post("RAV_AppWillEnterForeground");
        EXPECT_EQ(lobby->getIsLongBackground(), c.isLong) << c.seconds << " s";
        // Zero stands for no entry noted. The return must put it back, because a later entry keeps
        // a time that is already set.
        EXPECT_EQ(lobby->getEnterBackgroundTime(), 0);
        EXPECT_TRUE(logs.contains("时间差  =  " + std::to_string(c.seconds)));
        // Ends this round's connection, so that the next round's lobby does not start on it.
        QYNetControl::closeConnect();
    }
}

TEST_F(LobbyTest, ASecondBackgroundEntryKeepsTheFirstTime) {
    StartGameScene* lobby = startLobby();
    const int first = static_cast<int>(wallClock.seconds());
    post("RAV_AppDidEnterBackground");
    wallClock.addSeconds(3);
    post("RAV_AppDidEnterBackground");
    EXPECT_EQ(lobby->getEnterBackgroundTime(), first);
    // Three seconds and four make seven, which is long. Had the second entry replaced the first
    // time, only four would count and the stay would be short.
    wallClock.addSeconds(4);
    post("RAV_AppWillEnterForeground");
    EXPECT_TRUE(lobby->getIsLongBackground());  // 7 s from the first entry
}

TEST_F(LobbyTest, ALongBackgroundWhileTheMatchShowsLosesItOnce) {
    StartGameScene* lobby = startLobby();
    const float d = expectedDelay();
    lobby->gameMatch(true);
    advance(d + 0.05);
    peer->send(randomMatchAnswer("Rival"));
    ASSERT_TRUE(frameUntil([&] { return lobby->getMatchSuccessLayer()->isVisible(); }));

    post("RAV_AppDidEnterBackground");
    // Only the wall clock moves. The game timer that leads into the match has not run down, so the
    // foreground check itself must cancel it.
    wallClock.addSeconds(8);
    post("RAV_AppWillEnterForeground");
    frame();  // the foreground check on the main thread
    EXPECT_TRUE(logs.contains("匹配成功已经显示"));
    EXPECT_FALSE(lobby->isScheduled(StartGameScene::kTimerGotoGame));
    advance(0.25);
    EXPECT_EQ(alertCount(), 1);
    EXPECT_TRUE(lobby->getIsShowedMatchFailAlert());
    // Covers the whole five seconds after which the match would have begun. The lobby still being
    // the running scene shows that the cancelled timer did not fire.
    advance(5.0);
    EXPECT_EQ(engine::Director::getInstance().getRunningScene(), lobby);
}

TEST_F(LobbyTest, TheRulesOpenOnlyWhileNotMatchingAndCloseFromTheirBackButton) {
    StartGameScene* lobby = startLobby();
    lobby->gameMatch(true);
    // While a match is being sought, the tap on the rules button must have no effect.
    tap(button(lobby, "btn_rules"));
    EXPECT_FALSE(lobby->getRulesLayer()->isVisible());
    lobby->gameMatch(false);
    tap(button(lobby, "btn_rules"));
    ASSERT_TRUE(lobby->getRulesLayer()->isVisible());
    frame();
    tap(findNamed(lobby->getRulesLayer(), "btn_back"));
    EXPECT_FALSE(lobby->getRulesLayer()->isVisible());
    EXPECT_TRUE(playedEffect("sound/e_btnClicked.mp3"));
}

TEST_F(LobbyTest, AResetHidesTheOverlaysReArmsTheAlertAndListensOnceAgain) {
    StartGameScene* lobby = startLobby();
    post(notifications::kDisconnect);
    frame();
    ASSERT_EQ(alertCount(), 1);
    ASSERT_FALSE(lobby->getIsAllowDisconnectAlert());
    // With the flag already down, both overlays shown and a match under way, each check after the
    // reset has something to undo. On a fresh lobby the same checks would prove nothing.
    lobby->getMatchSuccessLayer()->setVisible(true);
    lobby->getRulesLayer()->setVisible(true);
    lobby->gameMatch(true);

    lobby->resetScene();
    EXPECT_TRUE(lobby->getIsAllowDisconnectAlert());
    EXPECT_FALSE(lobby->getMatchSuccessLayer()->isVisible());
    EXPECT_FALSE(lobby->getRulesLayer()->isVisible());
    EXPECT_FALSE(lobby->getIsMatching());
    EXPECT_FALSE(button(lobby, "btn_nomatch")->isVisible());
    EXPECT_TRUE(button(lobby, "btn_friends")->isVisible());

    // Listening again, once per name: one disconnect shows one more alert
    // and leaves the flag down (a second observer would raise it again).
    post(notifications::kDisconnect);
    frame();
    // The reset leaves the first alert on the scene, so the count goes from 1 to 2 and not back to
    // 1.
    EXPECT_EQ(alertCount(), 2);
    EXPECT_FALSE(lobby->getIsAllowDisconnectAlert());
    // The notification carries no number: the lobby reads the count from QYPlayerData, so it must
    // be set before the post.
    QYPlayerData::onLienNumber = 12;
    post(notifications::kRefreshOnlineNumber);
    frame();
    auto* online = dynamic_cast<engine::Text*>(findNamed(lobby, "txt_onlineNumber"));
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->getString(), "12 人正在玩");
}

// The switch names the other language in that language; pressed, the game
// speaks it on a new lobby (its pictures from the language's folder, its
// texts from the catalogue) and keeps it for the next start.
TEST_F(LobbyTest, TheLanguageSwitchChangesTheLanguageOnANewLobbyAndRemembersIt) {
    struct Step {
        Language shown;
        const char* code;
        const char* switchPicture;
        const char* online;
    };
    // Each entry is the state after one tap. Starting from Chinese, the first tap leads to English
    // and the second back to Chinese.
    const Step steps[] = {
        {Language::English, "en", "en/images/sg_btn_language.png", "4 playing now"},
        {Language::Chinese, "zh", "/images/sg_btn_language.png", "4 人正在玩"},
    };
    // Sets the starting language explicitly, because the language outlives a lobby and the steps
    // depend on where they begin.
    gamesettings::applyLanguage(Language::Chinese);
    QYPlayerData::onLienNumber = 4;
    StartGameScene* lobby = startLobby();
    for (const Step& step : steps) {
        SCOPED_TRACE(step.code);
        tap(button(lobby, "btn_language"));
        frame();
        auto* next =
            dynamic_cast<StartGameScene*>(engine::Director::getInstance().getRunningScene());
        ASSERT_NE(next, nullptr);
        ASSERT_NE(next, lobby) << "a new lobby shows the new language";
        // The next round must tap the new lobby's button, as the old lobby is no longer the
        // running scene.
        lobby = next;
        EXPECT_EQ(gametext::language(), step.shown);
        EXPECT_EQ(engine::KeyValueStore::getInstance().getString(gamesettings::kLanguage, ""),
                  step.code);
        const std::string path = engine::FileUtils::getInstance().fullPathForFilename(
            button(lobby, "btn_language")->getNormalTexture()->getKey());
        EXPECT_NE(path.find(step.switchPicture), std::string::npos) << path;
        auto* online = dynamic_cast<engine::Text*>(findNamed(lobby, "txt_onlineNumber"));
        ASSERT_NE(online, nullptr);
        EXPECT_EQ(online->getString(), step.online);
    }
    // The language is shared by the whole process, and other tests here expect Chinese texts.
    gamesettings::applyLanguage(Language::Chinese);
}

// A friend's presence change is the only one the server tells; a burst of
// them asks for the count once.
TEST_F(LobbyTest, TheOnlineCountShowsAtOnceAndIsAskedAgainAfterFriendsPresenceChanges) {
    // The next requests, past the heartbeats the main thread ran between.
    auto nextRequests = [this](const std::string& wanted) {
        const std::string heartbeat = T("<-jump->");
        std::string got = peer->read(wanted.size());
        // Each heartbeat at the front is cut off and as many bytes are read in its place, so the
        // result keeps the length of the wanted text. A heartbeat between two wanted requests
        // stays in and makes the comparison fail.
        while (got.rfind(heartbeat, 0) == 0) {
            got = got.substr(heartbeat.size()) + peer->read(heartbeat.size());
        }
        return got;
    };
    // Set before the lobby is made, since the label is expected to show it at once.
    QYPlayerData::onLienNumber = 5;
    StartGameScene* lobby = startLobby();
    auto* online = dynamic_cast<engine::Text*>(findNamed(lobby, "txt_onlineNumber"));
    ASSERT_NE(online, nullptr);
    EXPECT_EQ(online->getString(), "5 人正在玩") << "the last count known, until the answer";
    const std::string login = T("<#CONNECT#>") + I(QYUserData::loginUid.load()) +
                              T("<#GET_USER_INFO#>") + T("<#U_FRIENDS#>") + T("<#QUERY_ONLINE#>");
    // Reading the login requests also takes them off the stream, so the next read begins with what
    // the lobby asks afterwards.
    ASSERT_EQ(nextRequests(login), login);
    // Three changes in a row, all sent before the refresh delay has run out.
    for (int state : {1, 2, 0}) {
        peer->send(T("<#F_ONLINE#>") + I(1) + I(42) + I(state));
    }
    ASSERT_TRUE(
        frameUntil([&] { return lobby->isScheduled(StartGameScene::kTimerOnlineRefresh); }));
    advance(StartGameScene::kOnlineRefreshDelay + 0.1);
    QYNetControl::requestUserInfo();  // a fence: what was asked before it comes first
    // With one request per change, a second count query would stand where the user info request is
    // expected, and the comparison would fail.
    const std::string once = T("<#QUERY_ONLINE#>") + T("<#GET_USER_INFO#>");
    EXPECT_EQ(nextRequests(once), once);
    peer->send(T("<#QUERY_ONLINE#>") + I(7));
    EXPECT_TRUE(frameUntil([&] { return online->getString() == "7 人正在玩"; }));
}

}  // namespace

namespace {

// Lets the peer spoil one login after another and checks when the lobby tries again. A retry comes
// either from answerAlert or from the back-off timer run down with step; answerOutOfStep or
// loginPending then takes that login at the peer.
class LoginBackoffTest : public LobbyTest {
  protected:
    /// The login the lobby just made is answered out of step; true once the
    /// client has dropped it and the lobby has seen the loss.
    bool answerOutOfStep() {
        // Waits up to 2 s of real time for the lobby's new connection; false means that no login
        // was made.
        if (!peer->accept(std::chrono::milliseconds(2000))) {
            return false;
        }
        // Read before the answer is sent, because the loss may be counted at any moment after
        // that.
        const int before = disconnects_.load();
        peer->send(I(-1));
        // Posted after the lobby's observer queued its work (it registered
        // first), so one frame then runs that work.
        for (int i = 0; i < 2000 && disconnects_.load() == before; ++i) {
            // Waits in real time for at most about 2 s. No frames run meanwhile, so the game's
            // timers stand still and the wait lengths under test are not disturbed.
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        }
        frame();
        // The single frame above also moves game time, so it is added to the total by hand.
        gameSeconds += 1.0 / 60;
        return disconnects_.load() > before && !QYNetControl::isConnect();
    }
    /// A new lobby, its login taken; the test counts its losses from here.
    StartGameScene* startWatchedLobby() {
        StartGameScene* lobby = startLobby();
        // Added after startLobby, so the lobby's own observer runs first. answerOutOfStep relies
        // on that order: once the count has risen, the lobby's work is already queued.
        engine::NotificationCenter::getInstance().addObserver(
            this, notifications::kDisconnect, [this](engine::Ref*) { disconnects_.fetch_add(1); });
        return lobby;
    }
    void TearDown() override {
        // The observer captures this fixture, so it is removed before the base class takes things
        // down and might cause another disconnect.
        engine::NotificationCenter::getInstance().removeAllObservers(this);
        LobbyTest::TearDown();
    }
    /// A login is waiting at the peer (a connection it has not taken yet).
    bool loginPending() { return peer->accept(std::chrono::milliseconds(30)); }
    // Advances the game and keeps the total in step; a plain advance would leave its time out of
    // gameSeconds.
    void step(double seconds) {
        advance(seconds);
        gameSeconds += seconds;
    }
    // Presses the alert's button and takes 0.8 s of game time in all, which counts towards any
    // back-off wait already running. The alert must be the scene's last child.
    void answerAlert() {
        step(0.4);  // pop-in
        engine::Node* alert =
            engine::Director::getInstance().getRunningScene()->getChildren().back();
        engine::Node* box = alert->getChildren().front();
        tap(box->getChildren().back());
        step(0.4);  // shrink, then the retry
    }
    /// A new lobby whose first five logins fail out of step (four answered
    /// from the alert): the lobby now waits for its first retry.
    StartGameScene* lobbyBackingOff() {
        StartGameScene* lobby = startWatchedLobby();
        // startLobby has already taken the first login, so the answer is sent without another
        // accept.
        peer->send(I(-1));
        EXPECT_TRUE(frameUntil([&] { return alertCount() == 1; }));
        // Starts at 1 because the first failure has happened above; with a limit of five this
        // makes four more.
        for (int i = 1; i < QYLoginBackoff::kFailuresBeforeBackoff; ++i) {
            answerAlert();
            EXPECT_TRUE(answerOutOfStep()) << i;
        }
        EXPECT_TRUE(lobby->isScheduled(StartGameScene::kTimerLoginBackoff));
        return lobby;
    }

    double gameSeconds = 0;

  private:
    // Atomic because the observer may run on another thread while the test polls the count.
    std::atomic<int> disconnects_{0};
};

TEST_F(LoginBackoffTest, LoginsThatKeepFailingOutOfStepWaitLongerThenShowTheAlert) {
    StartGameScene* lobby = startWatchedLobby();
    peer->send(I(-1));  // the first login, already accepted
    ASSERT_TRUE(frameUntil([&] { return alertCount() == 1; }));
    int logins = 1;
    // Four more retried from the alert as usual; the fifth failure in a row
    // shows none.
    for (int i = 1; i < QYLoginBackoff::kFailuresBeforeBackoff; ++i) {
        answerAlert();
        ASSERT_TRUE(answerOutOfStep()) << i;
        ++logins;
        // Logins two to four each bring the alert back; the fifth shows none, as the back-off
        // begins there.
        ASSERT_EQ(alertCount(), logins < QYLoginBackoff::kFailuresBeforeBackoff ? 1 : 0)
            << "login " << logins;
    }
    // From here the lobby waits and retries by itself, without the alert.
    std::string waits;
    // The waits double up to 16 s, and the last is 30 s where doubling would give 32.
    for (int wait : {1, 2, 4, 8, 16, 30}) {
        EXPECT_EQ(alertCount(), 0) << "waiting " << wait << " s";
        EXPECT_TRUE(lobby->isScheduled(StartGameScene::kTimerLoginBackoff));
        // Stops 0.1 s short of the wait and then goes 0.1 s past it. For the 4 s wait the checks
        // fall at about 3.9 s and 4.1 s.
        step(wait - 0.1);
        EXPECT_FALSE(loginPending()) << "retried before " << wait << " s";
        step(0.2);
        ASSERT_TRUE(answerOutOfStep()) << "no retry after " << wait << " s";
        ++logins;
        waits += std::to_string(wait) + " ";
    }
    EXPECT_EQ(alertCount(), 1) << "the alert after the longest wait";
    EXPECT_FALSE(lobby->isScheduled(StartGameScene::kTimerLoginBackoff));
    // Twice the longest wait, so a retry still scheduled behind the alert would show up.
    step(60);
    EXPECT_FALSE(loginPending()) << "the alert stays; nothing retries behind it";
    answerAlert();
    EXPECT_TRUE(loginPending()) << "the alert's button retries at once";
    ++logins;
    // The total is 12 logins: five quick failures, six after the waits and one from the alert's
    // button.
    std::printf(
        "logins: 5 failed quickly (4 alerts), then waits of %ss, then the alert; %d logins "
        "in %.0f game seconds\n",
        waits.c_str(), logins, gameSeconds);
}

TEST_F(LoginBackoffTest, TheMatchButtonsAlertDoesNotCutAWaitShort) {
    StartGameScene* lobby = lobbyBackingOff();
    // The helper reports its failures with EXPECT, which does not end the test, so a failed setup
    // is stopped here.
    ASSERT_FALSE(HasFailure());
    tap(button(lobby, "btn_match"));  // not connected: the disconnect alert
    frame();
    ASSERT_EQ(alertCount(), 1);
    answerAlert();
    // Answering the alert took 0.8 s of the 1 s wait, so the login is not due yet. The 0.3 s below
    // brings the total to about 1.1 s.
    EXPECT_FALSE(loginPending()) << "the button's retry waited for the back-off";
    EXPECT_FALSE(lobby->getIsMatching());
    step(0.3);  // the 1 s wait is over
    EXPECT_TRUE(loginPending());
}

TEST_F(LoginBackoffTest, ALoginThatHoldsEndsTheBackoff) {
    StartGameScene* lobby = lobbyBackingOff();
    ASSERT_FALSE(HasFailure());
    // Just past the first wait of 1 s, so the lobby has made its retry by itself.
    advance(1.1);
    ASSERT_TRUE(peer->accept());  // this one is answered in step, then lost
    peer->send(T("<#QUERY_ONLINE#>") + I(3));
    // The connection may be closed only after the client has read the answer. That answer makes
    // the login count as held, and the later loss as an ordinary one with its alert.
    ASSERT_TRUE(frameUntil([] { return QYPlayerData::onLienNumber.load() == 3; }));
    peer->closeClient();
    ASSERT_TRUE(frameUntil([&] { return alertCount() == 1; }));
    EXPECT_FALSE(lobby->isScheduled(StartGameScene::kTimerLoginBackoff));
    // The count is back at zero, so the quick failures before this login no longer count towards a
    // back-off.
    EXPECT_EQ(QYBNSocketUitl::quickLoginFailures(), 0);
}

}  // namespace
