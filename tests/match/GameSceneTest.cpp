// The single-player match scene and its simulated opponent: the start, the
// opponent's rhythm, the end and its one result, background stays, the
// rematch timers, leaving, the card draw and the follow request. The server
// side is a scripted loopback peer where bytes matter, otherwise the
// notifications the dispatcher would post.
#include <gtest/gtest.h>

#include <algorithm>
#include <thread>

#include "MatchFixture.h"
#include "board/IconSprite.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/RefPtr.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "match/GameOverLayer.h"
#include "match/GameScene.h"
#include "match/ReadyGameLayer.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYMD5Encode.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "services/QYMusicUtil.h"
#include "tests/support/ScriptedPeer.h"

namespace {

using mivo::test::I;
using mivo::test::T;
using namespace std::chrono_literals;

// Seconds of frames from running or restarting the scene until the match starts. The animation
// test counts them as 3.3 × 60 = 198 frames.
constexpr double kReadyGo = 3.3;
// Seconds between two entries of the opponent's plan. Ten entries therefore take 6 s, and 35 take
// 21 s.
constexpr double kTick = 0.6;

// Polls in real time, about 3 s at most, because the receive thread does not follow the frames
// that the tests advance by hand. The predicate can run up to 3001 times, so it has to tolerate
// repeated calls.
template <typename Predicate>
bool eventually(Predicate predicate) {
    for (int i = 0; i < 3000; ++i) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    // One last look, so that a change made during the final sleep still counts.
    return predicate();
}

class GameSceneTest : public matchtest::MatchFixture {
  protected:
    // Everything the scene takes from shared state is set here, before a test creates it: the
    // opponent's percentages, both players' data and the server settings. A test that needs other
    // values sets them before it calls create().
    void SetUp() override {
        MatchFixture::SetUp();
        QYNetControl::setupNetworkNotificationSwitch(true);
        // Mixed percentages, so a plan may hold misses beside its clears. Tests that need exact
        // counts replace these with all 100 or all 0.
        setPercentages({85, 65, 55, 40, 60, 75, 85});
        QYUserData::userInfo->setName("me");
        QYUserData::userInfo->setLevel(3);
        QYPlayerData::opponentInfo->setUid(42);
        QYPlayerData::opponentInfo->setName("them");
        QYPlayerData::opponentInfo->setLevel(5);
        // The uid that the CONNECT message and the follow request are expected to carry.
        QYUserData::loginUid = 7;
        ServerSettings settings;
        settings.serverHost = "127.0.0.1";
        // The peer is a member and so exists before SetUp runs. A reconnect that reads these
        // settings ends up at the peer too.
        settings.serverPort = peer.port();
        settings.followBaseUrl = "https://follow.test:59423";
        settings.followSigningPrefix = "abcdefghij0123456789";
        ServerSettings::setup(settings);
        // Leaving the match asks this maker for the lobby. It records the requested card index and
        // returns an empty scene, so no real lobby is built.
        GameScene::setupLobbySceneMaker([this](int showCardIndex) -> engine::Scene* {
            lobbyRequests.push_back(showCardIndex);
            return engine::Scene::create();
        });
    }
    // The order matters: the connection is closed and its threads have ended before the peer, the
    // scene and the base fixture are taken down, so no network thread outlives what it may post
    // to.
    void TearDown() override {
        QYNetControl::closeConnect();
        // An EXPECT and not an ASSERT, so the remaining steps still run when the wait times out.
        EXPECT_TRUE(eventually([] {
            return QYBNSocketUitl::runningReceiveLoops() == 0 &&
                   !QYBNSocketUitl::_isOpenHeadThread.load();
        }));
        peer.closeClient();
        scene.reset();
        // The maker captured this fixture, so it must not remain registered once the fixture is
        // gone.
        GameScene::setupLobbySceneMaker(nullptr);
        MatchFixture::TearDown();
    }

    /// Runs a frame whenever work from the receive thread is queued, until
    /// `done` holds (3 s at most).
    template <typename Predicate>
    bool framesUntil(Predicate done) {
        // Polls that find the queue empty run no frame, so waiting for the network does not move
        // game time forward by an unknown amount.
        return eventually([&] {
            if (engine::MainThreadQueue::instance().pendingCount() > 0) {
                frame();
            }
            return done();
        });
    }
    // Overwrites the shared difficulty table entry by entry. The plan already exists when create()
    // returns, so call this first if it is to shape that match.
    static void setPercentages(const std::array<int, 7>& p) {
        for (std::size_t i = 0; i < p.size(); ++i) {
            QYPlayerData::systemAIDifficulty[i] = p[i];
        }
    }
    // The fixture keeps its own reference beside the one of the running scene, so a test can still
    // inspect the scene after it has been replaced.
    void create(int iconCount = 6) {
        scene = engine::RefPtr<GameScene>(GameScene::createWithIconCount(iconCount));
        ASSERT_TRUE(scene);
        run(scene.get());
    }
    // Leaves the match at its very start: the ready run is over and the opponent's first entry is
    // still one tick away.
    void createAndStart() {
        create();
        advance(kReadyGo);
        ASSERT_TRUE(scene->getBoard().isGameStarted());
    }
    /// A real connection to the scripted peer, with the heartbeat kept off
    /// the wire.
    void connect() {
        wallClock.setStepping(true);
        ASSERT_TRUE(QYNetControl::connectServerWithIp("127.0.0.1", peer.port(), 7));
        ASSERT_TRUE(peer.accept());
        // Takes the login message off the stream, so a test's next expect() begins with the bytes
        // that its own actions caused.
        ASSERT_TRUE(peer.expect(T("<#CONNECT#>") + I(7)));
    }
    // Observers run inside this call, on the test's thread. That is why the board is already
    // paused right after the background notification.
    void post(const char* name, engine::Ref* object = nullptr) {
        engine::NotificationCenter::getInstance().postNotification(name, object);
    }
    /// Posts from another thread, as the receive thread does.
    void postFromAnotherThread(const char* name, engine::Ref* object = nullptr) {
        // Joining at once keeps the captured references valid and guarantees that the notification
        // has been posted on return. Its effect on the scene still waits for the next frame.
        std::thread([&] { post(name, object); }).join();
    }
    void enterBackgroundFor(int seconds) {
        post("RAV_AppDidEnterBackground");
        // Moves the wall clock alone. No frame passes, so the scene can learn the length of the
        // stay from its timestamps and nothing else.
        wallClock.addSeconds(seconds);
        post("RAV_AppWillEnterForeground");
        frame();        // the queued work schedules the reconnect
        advance(0.15);  // "DF_SCHEDULE_reconnect" after 0.1 s
    }
    // Counts the clears among the plan's entries from `from` up to, but not including, `from +
    // count`, cut off at the plan's end. With 4 and 10 it looks at entries 4 to 13. `from` must
    // not lie beyond the plan.
    int planClearsIn(int from, int count) const {
        const auto& plan = scene->getSystemAIOperations();
        const int end = std::min<int>(from + count, static_cast<int>(plan.size()));
        return static_cast<int>(std::count(plan.begin() + from, plan.begin() + end, true));
    }
    // Recognises the toast by its texture key among the scene's direct children. Sprites without a
    // texture are passed over.
    bool sceneHasToast() const {
        for (engine::Node* child : scene->getChildren()) {
            auto* sprite = dynamic_cast<engine::Sprite*>(child);
            if (sprite != nullptr && sprite->getTexture() != nullptr &&
                sprite->getTexture()->getKey() == "images/qy_toast_nbBuGou.png") {
                return true;
            }
        }
        return false;
    }
    // Delivers a result without a connection. The layer is shown on return, but its entrance still
    // needs about 0.7 s of frames before the rematch timers matter.
    void showResult(bool win) {
        // This reference lives until the function ends, which is after the frame that handles the
        // queued work.
        auto result = QYGameResultInfoModel::createShared();
        result->setIsWin(win);
        result->setGainedExp(12);
        result->setGainedNubi(30);
        postFromAnotherThread("RAV_GetStandAloneGameResult", result.get());
        frame();
    }

    mivo::test::ScriptedPeer peer;
    // A second reference beside the director's. Both have to go before the scene is destroyed.
    engine::RefPtr<GameScene> scene;
    // The card index of each lobby request, in order: -1 for plainly leaving, otherwise the index
    // of the card page to open.
    std::vector<int> lobbyRequests;
};

TEST_F(GameSceneTest, CreationDealsShowsTheReadyOverlayThenStartsTheMatch) {
    create(12);
    BoardModel& board = scene->getBoard();
    EXPECT_EQ(board.iconCount(), 10);  // limited to 10
    // 7 columns of 10 rows give 70 sprites.
    ASSERT_EQ(scene->getIconSprites().size(), 70u);
    for (int x = 0; x < 7; ++x) {
        for (int y = 0; y < 10; ++y) {
            // The sprites follow the board's own index order, so sprite and cell must be matched
            // through indexToVectorIndex.
            EXPECT_EQ(scene->getIconSprites()[board.indexToVectorIndex(x, y)]->getIconType(),
                      board.cellValue(x, y));
        }
    }
    EXPECT_EQ(board.hintPositions().size(), 2u);
    // The opponent needs 35 clears to finish. Misses only add entries, so a plan can be longer
    // than 35 but not shorter.
    EXPECT_EQ(scene->getSystemAIOperations().size() >= 35u, true);
    EXPECT_TRUE(scene->getReadyGameLayer()->isVisible());
    EXPECT_FALSE(scene->getGameOverLayer()->isVisible());
    EXPECT_TRUE(renderer().isVisible("images/rggl_progress_bg.png"));
    EXPECT_TRUE(logs.contains("GameScene 的构造"));

    // Checks both sides of the limit: at 3.2 s the match has not started, and at 3.3 s it has.
    advance(kReadyGo - 0.1);
    EXPECT_FALSE(board.isGameStarted());
    advance(0.1);
    EXPECT_TRUE(board.isGameStarted());
    EXPECT_FALSE(scene->getReadyGameLayer()->isVisible());
    EXPECT_TRUE(scene->isScheduled(GameScene::kSystemAITimer));
    EXPECT_EQ(audio().musicPath(), "sound/bg_game.mp3");
}

TEST_F(GameSceneTest, OpponentAtFullPaceFinishesOneTickAfterItsLastClear) {
    // At 100 percent no entry is a miss, so the plan is exactly 35 clears long and the tick number
    // equals the clear count.
    setPercentages({100, 100, 100, 100, 100, 100, 100});
    createAndStart();
    ASSERT_EQ(scene->getSystemAIOperations().size(), 35u);
    // 35 ticks take 21 s. At 20.99 s the last one is still due, so 34 clears are counted. The next
    // 0.02 s step over it.
    advance(kTick * 35 - 0.01);
    EXPECT_EQ(scene->getBoard().rightCleanCount(), 34);
    advance(0.02);
    EXPECT_EQ(scene->getBoard().rightCleanCount(), 35);
    // The tick that makes the last clear does not end the match. The following one finds the plan
    // used up and does.
    EXPECT_FALSE(scene->getBoard().isGameOver());
    // The right bar is full and its head rides on its growing end.
    engine::Sprite* bar = scene->getRightProgressBar();
    EXPECT_FLOAT_EQ(bar->getTextureRect().size.width,
                    static_cast<float>(bar->getTexture()->getPixelsWide()));
    EXPECT_FLOAT_EQ(scene->getRightHeadNode()->getPositionX(),
                    bar->getPositionX() - bar->getTextureRect().size.width);
    advance(kTick);  // 36 ticks, 21.6 s after startGame
    EXPECT_TRUE(scene->getBoard().isGameOver());
    EXPECT_TRUE(logs.contains("对方获胜"));
    EXPECT_FALSE(scene->isScheduled(GameScene::kSystemAITimer));
}

TEST_F(GameSceneTest, TheRightBarGrowsFromItsRightEnd) {
    // At 35 the rectangle starts at 0 whichever end it grows from; only the
    // counts in between show that it is cut from the texture's right end.
    setPercentages({100, 100, 100, 100, 100, 100, 100});
    createAndStart();
    engine::Sprite* bar = scene->getRightProgressBar();
    const float full = static_cast<float>(bar->getTexture()->getPixelsWide());
    // Game time already spent. Each round advances by the difference alone, so the counts 1, 10
    // and 34 are reached at 0.61 s, 6.01 s and 20.41 s.
    double at = 0;
    for (int count : {1, 10, 34}) {
        SCOPED_TRACE(count);
        // The extra 0.01 s lands just past the tick, so rounding cannot leave the count one short.
        advance(kTick * count + 0.01 - at);
        at = kTick * count + 0.01;
        ASSERT_EQ(scene->getBoard().rightCleanCount(), count);
        // At 10 clears the visible part is 10/35 of the texture and starts at 25/35 of its width.
        // A bar cut from the left would start at 0.
        const float width = static_cast<float>(count) / 35.0f * full;
        const engine::Rect& rect = bar->getTextureRect();
        EXPECT_FLOAT_EQ(rect.size.width, width);
        EXPECT_FLOAT_EQ(rect.origin.x, full - width);
        EXPECT_FLOAT_EQ(rect.origin.y, 0.0f);
        EXPECT_FLOAT_EQ(scene->getRightHeadNode()->getPositionX(), bar->getPositionX() - width);
    }
}

TEST_F(GameSceneTest, PausingHoldsTheOpponentWithoutLosingEntries) {
    createAndStart();
    advance(kTick * 3);
    const int index = scene->getSystemAIOperationIndex();
    EXPECT_EQ(index, 3);
    scene->pauseGame();
    // Long enough for five entries, so an opponent that ran on during the pause would show at
    // once.
    advance(kTick * 5);
    EXPECT_EQ(scene->getSystemAIOperationIndex(), index);
    scene->resumeGame();
    // One tick after resuming moves exactly one entry: those missed in the pause are neither
    // skipped nor caught up.
    advance(kTick);
    EXPECT_EQ(scene->getSystemAIOperationIndex(), index + 1);
}

TEST_F(GameSceneTest, EqualCountsWinAndASecondGameOverSendsNothing) {
    connect();
    createAndStart();
    // A draw is the edge case of the comparison, and it counts as a win for the player.
    scene->getBoard().setLeftCleanCount(12);
    scene->getBoard().setRightCleanCount(12);
    scene->GameOver();
    scene->GameOver();  // the player's last clear and the opponent's finish together
    QYNetControl::requestOnlineNumber();  // a marker: nothing else comes between
    // The reward request carries 1 for a win. A second one would stand between it and the marker
    // and break the match.
    EXPECT_TRUE(peer.expect(T("<#JIANGLI#>") + I(1) + T("<#QUERY_ONLINE#>")));
    EXPECT_TRUE(logs.contains("玩家获胜"));
    EXPECT_TRUE(scene->getBoard().isGameOver());

    // The server's answer, through the real dispatcher, shows the result.
    peer.send(T("<#RESULT#>") + I(1) + I(4) + I(30) + I(120) + I(80) + I(15) + I(20));
    GameOverLayer* over = scene->getGameOverLayer();
    // Other work may be queued before the answer's: frames run as work comes.
    ASSERT_TRUE(framesUntil([over] { return over->isVisible(); }));
    EXPECT_TRUE(scene->getGameResultInfo()->getIsWin());
    // The sixth number of the answer, 15, appears as the gained experience and the fifth, 80, as
    // the Nubi text.
    EXPECT_EQ(over->getAddExpText()->getString(), "+15");
    EXPECT_EQ(over->getNubiText()->getString(), "Nubi:80");
    // The uid comes from the opponent data set in SetUp, as the answer holds no 42.
    EXPECT_EQ(over->getOpponentUid(), 42);
    EXPECT_FALSE(audio().isBackgroundMusicPlaying());
    advance(0.7);  // the entrance animation
    EXPECT_TRUE(renderer().isVisible("images/gol_result_win.png"));
}

TEST_F(GameSceneTest, FewerClearsLose) {
    connect();
    createAndStart();
    // One clear fewer than the opponent is enough to lose, and the request then carries 0.
    scene->getBoard().setLeftCleanCount(11);
    scene->getBoard().setRightCleanCount(12);
    scene->GameOver();
    EXPECT_TRUE(peer.expect(T("<#JIANGLI#>") + I(0)));
    EXPECT_TRUE(logs.contains("对方获胜"));
}

TEST_F(GameSceneTest, LinkingAPairDrawsTheLineCountsAndClears) {
    createAndStart();
    BoardModel& board = scene->getBoard();
    // Copies, so the checks below look at the tapped cells whatever the hint list holds after the
    // clear.
    const BoardVec2 a = board.hintPositions()[0];
    const BoardVec2 b = board.hintPositions()[1];
    window().tap(engine::Vec2(board.indexToScenePosition(a.ix(), a.iy()).x,
                              board.indexToScenePosition(a.ix(), a.iy()).y));
    window().tap(engine::Vec2(board.indexToScenePosition(b.ix(), b.iy()).x,
                              board.indexToScenePosition(b.ix(), b.iy()).y));
    EXPECT_EQ(board.leftCleanCount(), 1);
    EXPECT_EQ(board.cellValue(a), 0);
    EXPECT_EQ(board.cellValue(b), 0);
    EXPECT_TRUE(playedEffect("sound/e_clear.mp3"));
    // Searches the children afresh at each call, so no pointer to a removed line is used after the
    // animation.
    const auto lines = [&] {
        std::vector<engine::DrawNode*> found;
        for (engine::Node* child : scene->getChildren()) {
            if (auto* line = dynamic_cast<engine::DrawNode*>(child)) {
                found.push_back(line);
            }
        }
        return found;
    };
    ASSERT_EQ(lines().size(), 1u);
    EXPECT_EQ(lines()[0]->getLocalZOrder(), 9);
    EXPECT_GE(lines()[0]->getSegments().size(), 1u);
    EXPECT_FLOAT_EQ(lines()[0]->getSegments()[0].radius, 6.0f);
    advance(0.4);  // the second tile's destroy animation removes the line
    EXPECT_TRUE(lines().empty());
    EXPECT_GT(scene->getLeftProgressBar()->getTextureRect().size.width, 0.0f);
}

// The ready-go run, a link's burst and the result's entrance: every frame
// whose picture changes is drawn (none dropped against drawing every
// frame), and drawing stops when they end. An opponent that never clears
// changes nothing.
TEST_F(GameSceneTest, AnimationsDrawEachChangedFrameAndStopWhenTheyEnd) {
    // With an opponent that clears nothing the right bar stands still, and each changed frame
    // comes from the animation under test.
    setPercentages({0, 0, 0, 0, 0, 0, 0});
    create();
    engine::test::FrameCounts ready = countFrames(kReadyGo);
    // 198 frames; the signs hold still for 2 × 0.4 s of them.
    EXPECT_EQ(ready.changed, 198u - 48u);
    EXPECT_EQ(ready.drawn, ready.changed) << "the ready-go run";
    ASSERT_TRUE(scene->getBoard().isGameStarted());
    // Hiding the overlay changes the picture once. This frame keeps that change out of the count
    // for the still board.
    frame();  // the overlay hides
    // Five ticks of the opponent pass here, so its misses are shown to cause no drawing either.
    EXPECT_EQ(countFrames(kTick * 5).drawn, 0u) << "a still board";

    BoardModel& board = scene->getBoard();
    const auto tapCell = [&](BoardVec2 cell) {
        BoardVec2 p = board.indexToScenePosition(cell.ix(), cell.iy());
        window().tap(engine::Vec2(p.x, p.y));
    };
    tapCell(board.hintPositions()[0]);
    tapCell(board.hintPositions()[1]);
    ASSERT_EQ(board.leftCleanCount(), 1);
    // 0.4 s are 24 frames, and the picture changes in all of them.
    engine::test::FrameCounts burst = countFrames(0.4);
    EXPECT_EQ(burst.changed, 24u) << "the burst pulses in every frame";
    EXPECT_EQ(burst.drawn, burst.changed) << "the link's burst";
    EXPECT_EQ(countFrames(kTick * 5).drawn, 0u) << "still again";

    showResult(true);
    engine::test::FrameCounts entrance = countFrames(0.7);
    // 0.7 s are 42 frames. The lower bound leaves room for some that look alike, while the next
    // check still ties drawing to change.
    EXPECT_GE(entrance.changed, 30u) << "the entrance moves";
    EXPECT_EQ(entrance.drawn, entrance.changed) << "the result's entrance";
    EXPECT_EQ(countFrames(3.0).drawn, 0u) << "a still result";
}

TEST_F(GameSceneTest, TheLinkLineIsYellowAndRunsThroughEveryCorner) {
    createAndStart();
    BoardModel& board = scene->getBoard();
    // Zero means an empty cell, so the board holds just the tiles placed below.
    BoardModel::DataMap map{};
    // Not in one row or column: the path turns. A second pair stays, so no
    // reshuffle rewrites the path after the clear.
    map[static_cast<std::size_t>(board.indexToVectorIndex(2, 4))] = 3;
    map[static_cast<std::size_t>(board.indexToVectorIndex(4, 6))] = 3;
    map[static_cast<std::size_t>(board.indexToVectorIndex(5, 1))] = 2;
    map[static_cast<std::size_t>(board.indexToVectorIndex(5, 2))] = 2;
    board.setDataMap(map);
    // The old hint belongs to the dealt board and may name cells that are now empty.
    board.clearHintPositions();
    ASSERT_FALSE(board.isDeadStatus());
    // The sprites still show the dealt board until this call brings them in line with the new map.
    scene->refreshIconMap();
    // Selects the cells directly and not by taps. The second selection links the pair within the
    // call, so no frame is needed before the checks.
    board.addSelectedMapPosit(2, 4);
    board.addSelectedMapPosit(4, 6);
    ASSERT_EQ(board.leftCleanCount(), 1);
    const BoardModel::PositionList& path = board.linkPath();
    // The path lists its start, its corners and its end. A straight link has two points. These
    // cells differ in both column and row, so there must be at least three.
    ASSERT_GE(path.size(), 3u) << "a path with at least one corner";
    EXPECT_EQ(path.front(), BoardVec2(2, 4));
    EXPECT_EQ(path.back(), BoardVec2(4, 6));
    engine::DrawNode* line = nullptr;
    for (engine::Node* child : scene->getChildren()) {
        if (auto* found = dynamic_cast<engine::DrawNode*>(child)) {
            line = found;
        }
    }
    ASSERT_NE(line, nullptr);
    const auto& segments = line->getSegments();
    // A path of n points has n - 1 segments, and segment i joins points i and i + 1.
    ASSERT_EQ(segments.size(), path.size() - 1);
    for (std::size_t i = 0; i < segments.size(); ++i) {
        SCOPED_TRACE(i);
        // The line uses the draw positions of the cells, a different conversion from the scene
        // positions that taps use.
        const BoardVec2 from = board.indexToDrawPosition(path[i].ix(), path[i].iy());
        const BoardVec2 to = board.indexToDrawPosition(path[i + 1].ix(), path[i + 1].iy());
        EXPECT_FLOAT_EQ(segments[i].from.x, from.x);
        EXPECT_FLOAT_EQ(segments[i].from.y, from.y);
        EXPECT_FLOAT_EQ(segments[i].to.x, to.x);
        EXPECT_FLOAT_EQ(segments[i].to.y, to.y);
        EXPECT_FLOAT_EQ(segments[i].color.r, 249.0f / 255.0f);
        EXPECT_FLOAT_EQ(segments[i].color.g, 254.0f / 255.0f);
        EXPECT_FLOAT_EQ(segments[i].color.b, 14.0f / 255.0f);
        EXPECT_FLOAT_EQ(segments[i].color.a, 1.0f);
    }
}

TEST_F(GameSceneTest, ClearingTheLastPairEndsTheMatchOnce) {
    connect();
    createAndStart();
    BoardModel& board = scene->getBoard();
    BoardModel::DataMap map{};
    // The two tiles lie in one row with nothing between them, and no other pair is left on the
    // board.
    map[static_cast<std::size_t>(board.indexToVectorIndex(2, 4))] = 3;
    map[static_cast<std::size_t>(board.indexToVectorIndex(5, 4))] = 3;
    board.setDataMap(map);
    board.clearHintPositions();
    ASSERT_FALSE(board.isDeadStatus());  // records the pair as the hint
    scene->refreshIconMap();
    // One short of 35, so this pair both empties the board and reaches the target. The two reasons
    // to end must still give a single end.
    board.setLeftCleanCount(34);
    // Drops the earlier lines, so the count below covers the last clear alone.
    logs.clear();
    board.addSelectedMapPosit(2, 4);
    board.addSelectedMapPosit(5, 4);
    EXPECT_EQ(board.leftCleanCount(), 35);
    EXPECT_TRUE(board.isGameOver());
    EXPECT_TRUE(peer.expect(T("<#JIANGLI#>") + I(1)));
    int gameOverLines = 0;
    for (const std::string& line : logs.lines()) {
        gameOverLines += line.find("GAME-OVER") != std::string::npos ? 1 : 0;
    }
    EXPECT_EQ(gameOverLines, 1);
    EXPECT_FALSE(scene->isScheduled(GameScene::kSystemAITimer));
}

TEST_F(GameSceneTest, SixSecondsInTheBackgroundCatchUpTenTicks) {
    createAndStart();
    advance(kTick * 4);
    const int index = scene->getSystemAIOperationIndex();
    const int right = scene->getBoard().rightCleanCount();
    // Worked out from the plan before the stay: 6 s at 0.6 s an entry are 10 entries, starting at
    // the current index.
    const int expected = planClearsIn(index, 10);
    post("RAV_AppDidEnterBackground");
    EXPECT_TRUE(scene->getBoard().isPaused());
    EXPECT_TRUE(logs.contains("GameScene  游戏进入后台  时间戳  = 1700000000"));
    wallClock.addSeconds(6);
    post("RAV_AppWillEnterForeground");
    EXPECT_TRUE(logs.contains("GameScene  游戏恢复前台  增加的时间  = 10"));
    // The stored timestamp is back to zero, so a later return cannot count this stay again.
    EXPECT_EQ(scene->getEnterBackgroundTime(), 0);
    frame();
    // The test never called connect(), so the scene finds no connection and has to open one.
    EXPECT_TRUE(logs.contains("是否连接   = 0"));
    advance(0.1);
    // Exactly ten entries: the frames run since the last tick are shorter than 0.6 s and add no
    // regular one.
    EXPECT_EQ(scene->getSystemAIOperationIndex(), index + 10);
    EXPECT_EQ(scene->getBoard().rightCleanCount(), right + expected);
    EXPECT_FALSE(scene->getBoard().isPaused());
    // The settings name the peer's port, so the reconnect arrives here and logs in again with uid
    // 7.
    ASSERT_TRUE(peer.accept());  // it reconnected
    EXPECT_TRUE(peer.expect(T("<#CONNECT#>") + I(7)));
}

TEST_F(GameSceneTest, ABackgroundStayLongerThanThePlanEndsTheMatch) {
    createAndStart();
    // 600 s are worth 1000 ticks, far more than the plan holds.
    enterBackgroundFor(600);
    EXPECT_EQ(scene->getBoard().rightCleanCount(), 35);
    // The index stops at the plan's end instead of running past it.
    EXPECT_EQ(scene->getSystemAIOperationIndex(),
              static_cast<int>(scene->getSystemAIOperations().size()));
    EXPECT_TRUE(scene->getBoard().isGameOver());
    EXPECT_TRUE(logs.contains("对方获胜"));
}

TEST_F(GameSceneTest, BackgroundDuringTheReadyOverlayStartsTheMatchAtOnce) {
    create();
    // Still 2.3 s before the ready run would end by itself.
    advance(1.0);
    enterBackgroundFor(1);
    EXPECT_FALSE(scene->getReadyGameLayer()->isVisible());
    EXPECT_TRUE(scene->getBoard().isGameStarted());
    EXPECT_TRUE(scene->isScheduled(GameScene::kSystemAITimer));
    advance(kReadyGo);  // the overlay's own end starts nothing twice
    EXPECT_TRUE(scene->getBoard().isGameStarted());
}

TEST_F(GameSceneTest, ADisconnectRightAfterTheBackgroundIsIgnoredOnce) {
    ServerSettings settings = ServerSettings::get();
    peer.stopListening();  // the reconnect fails and reports a disconnect
    // The settings still name the peer's port, so the reconnect goes to a port where nobody
    // listens any more.
    ServerSettings::setup(settings);
    createAndStart();
    enterBackgroundFor(2);
    frame();  // the disconnect's queued work
    // This disconnect follows directly from the return to the foreground, so it neither pauses the
    // match nor shows the alert.
    EXPECT_FALSE(scene->getBoard().isPaused());
    EXPECT_EQ(renderer().findVisible("images/qyalert_box_disconnect.png").has_value(), false);

    // The next one is not ignored.
    postFromAnotherThread("RAV_Disconnect");
    frame();
    EXPECT_TRUE(scene->getBoard().isPaused());
    // Gives the alert time to appear before its button is looked up and tapped.
    advance(0.3);
    auto ok = renderer().findVisible("images/qyalert_btn_ok.png");
    ASSERT_TRUE(ok);
    EXPECT_TRUE(renderer().isVisible("images/qyalert_box_disconnect.png"));
    window().tap(ok->centre);
    advance(0.35);
    // Confirming leaves for the lobby once, without a card page.
    EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
}

TEST_F(GameSceneTest, AConnectionThatOutlivedTheBackgroundReportsItsLaterLoss) {
    connect();
    createAndStart();
    // No reconnect takes place here, so no disconnect follows that could use up the one that is
    // ignored. The later, real loss must still be reported.
    enterBackgroundFor(2);  // the connection stays up
    ASSERT_TRUE(QYNetControl::isConnect());
    ASSERT_FALSE(scene->getBoard().isPaused());
    peer.closeClient();  // the server goes away later in the match
    // The receive thread notices the loss in real time, so frames run as its work arrives and not
    // for a fixed period.
    ASSERT_TRUE(framesUntil([this] { return scene->getBoard().isPaused(); }));
    advance(0.3);
    EXPECT_TRUE(renderer().isVisible("images/qyalert_box_disconnect.png"));
}

TEST_F(GameSceneTest, AfterTheMatchABackgroundStayMeansTheOpponentHasLeft) {
    createAndStart();
    scene->GameOver();
    showResult(true);
    advance(0.7);  // the entrance animation ends: the invitation timer runs
    // Even a stay of one second is enough once the match is over, since no plan is left to catch
    // up with.
    enterBackgroundFor(1);
    EXPECT_EQ(scene->getGameOverLayer()->getGameAgainBtnState(), RematchState::FriendGone);
    EXPECT_FALSE(scene->isScheduled("schedule_randomAIAutoInvateGame"));
    EXPECT_FALSE(scene->isScheduled("schedule_randomAIAutoResponse"));
    // Time enough for both rematch timers. Had one survived, it could have changed the state.
    advance(6.0);
    EXPECT_EQ(scene->getGameOverLayer()->getGameAgainBtnState(), RematchState::FriendGone);
}

TEST_F(GameSceneTest, RematchAskedWhileTheInvitationIsPendingIsAnsweredByTheResponse) {
    createAndStart();
    scene->GameOver();
    showResult(false);
    advance(0.7);
    ASSERT_TRUE(scene->isScheduled("schedule_randomAIAutoInvateGame"));
    GameOverLayer* over = scene->getGameOverLayer();
    auto again = renderer().findVisibleOf(over->getGameAgainButton());
    // Taken after the entrance has ended, so the tap goes to the button's final place.
    ASSERT_TRUE(again);
    window().tap(again->centre);
    EXPECT_EQ(over->getGameAgainBtnState(), RematchState::Waiting);
    EXPECT_TRUE(scene->isScheduled("schedule_randomAIAutoResponse"));
    advance(5.0);  // both timers have fired
    const bool restarted = logs.contains("电脑同意再来一局");
    // The opponent may agree or refuse, and the test accepts both. Comparing the two flags for
    // inequality demands exactly one of the two lines.
    EXPECT_NE(restarted, logs.contains("电脑拒绝再来一局，且离开"));
    // Once the player has asked, the invitation timer must stay silent, or the opponent would act
    // twice on one result.
    EXPECT_FALSE(logs.contains("电脑发出邀请再来一局"));
    EXPECT_FALSE(logs.contains("电脑没有发出邀请，且离开"));
    if (restarted) {
        EXPECT_FALSE(over->isVisible());
        EXPECT_FALSE(scene->getBoard().isGameOver());
        EXPECT_EQ(scene->getBoard().leftCleanCount(), 0);
        EXPECT_EQ(scene->getBoard().rightCleanCount(), 0);
    } else {
        EXPECT_EQ(over->getGameAgainBtnState(), RematchState::FriendGone);
    }
}

TEST_F(GameSceneTest, AfterTheOpponentInvitedAPressRestartsAtOnce) {
    createAndStart();
    // Six entries are played, so the zero index checked after the restart shows a real reset.
    advance(kTick * 6);
    scene->GameOver();
    showResult(true);
    GameOverLayer* over = scene->getGameOverLayer();
    advance(0.7);
    over->setupGameAgainState(RematchState::Invited);  // as the invitation timer would
    logs.clear();
    window().tap(renderer().findVisibleOf(over->getGameAgainButton())->centre);
    EXPECT_TRUE(logs.contains("被邀请的状态"));
    // The opponent has already agreed by inviting, so there is no answer to wait for and the tap
    // itself restarts the match.
    EXPECT_FALSE(scene->isScheduled("schedule_randomAIAutoResponse"));
    EXPECT_FALSE(over->isVisible());
    EXPECT_EQ(over->getGameAgainBtnState(), RematchState::Idle);
    EXPECT_TRUE(scene->getReadyGameLayer()->isVisible());
    EXPECT_FALSE(scene->getBoard().isGameOver());
    // The restart goes through a full ready run again before the match counts as started.
    EXPECT_FALSE(scene->getBoard().isGameStarted());
    EXPECT_EQ(scene->getSystemAIOperationIndex(), 0);
    EXPECT_FLOAT_EQ(scene->getRightProgressBar()->getTextureRect().size.width, 0.0f);
    EXPECT_EQ(scene->getBoard().hintPositions().size(), 2u);
    advance(kReadyGo);
    EXPECT_TRUE(scene->getBoard().isGameStarted());
}

TEST_F(GameSceneTest, ARestartLeavesNoRematchTimerOfTheLastResult) {
    createAndStart();
    scene->GameOver();
    showResult(true);
    GameOverLayer* over = scene->getGameOverLayer();
    advance(0.7);
    ASSERT_TRUE(scene->isScheduled("schedule_randomAIAutoInvateGame"));
    // Set by hand while the invitation timer is still scheduled, so the restart has a timer left
    // to remove.
    over->setupGameAgainState(RematchState::Invited);
    window().tap(renderer().findVisibleOf(over->getGameAgainButton())->centre);
    ASSERT_FALSE(over->isVisible());
    EXPECT_FALSE(scene->isScheduled("schedule_randomAIAutoInvateGame"));
    EXPECT_FALSE(scene->isScheduled("schedule_randomAIAutoResponse"));
    logs.clear();
    // The new match also starts in this time, after 3.3 s, so the next GameOver ends a running
    // match.
    advance(6.0);  // past any invitation of the last result
    EXPECT_FALSE(logs.contains("电脑发出邀请再来一局"));
    EXPECT_FALSE(logs.contains("电脑没有发出邀请，且离开"));
    // The next result starts with no wish on either side.
    scene->GameOver();
    showResult(false);
    // The Invited state of the previous result must not carry over, or a press would restart
    // without asking.
    EXPECT_EQ(over->getGameAgainBtnState(), RematchState::Idle);
    EXPECT_TRUE(over->getGameAgainButton()->isEnabled());
}

TEST_F(GameSceneTest, TheReadyRunCutByAForegroundDoesNotEndALaterRun) {
    create();
    // Leaves about 0.7 s of the first ready run, which must not go on behind the match that the
    // foreground starts.
    advance(2.6);
    enterBackgroundFor(1);  // hides the overlay and starts the match
    ASSERT_TRUE(scene->getBoard().isGameStarted());
    ASSERT_FALSE(scene->getReadyGameLayer()->isVisible());
    scene->GameOver();
    // Restarted before the new run's 80 % call (which stops the bar), the
    // first run would end within the new one.
    scene->restartGame();
    // A surviving first run would have had about half a second left at the restart. The overlay
    // still being visible at 3.2 s shows that it is gone.
    advance(kReadyGo - 0.1);
    EXPECT_TRUE(scene->getReadyGameLayer()->isVisible());
    EXPECT_FALSE(scene->getBoard().isGameStarted());
    advance(0.1);
    EXPECT_FALSE(scene->getReadyGameLayer()->isVisible());
    EXPECT_TRUE(scene->getBoard().isGameStarted());
}

TEST_F(GameSceneTest, LeavingTwiceReplacesTheSceneOnce) {
    createAndStart();
    scene->leaveToLobby();
    scene->leaveToLobby();  // back, then a disconnect alert's confirm
    // A single entry means that the second call did not even ask for another lobby.
    EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
    EXPECT_TRUE(scene->isLeavingScene());
    // Until the next frame the lobby is merely the pending scene. The swap happens within that
    // frame.
    engine::Scene* lobby = engine::Director::getInstance().getNextScene();
    EXPECT_NE(lobby, scene.get());
    frame();
    EXPECT_EQ(engine::Director::getInstance().getRunningScene(), lobby);
}

TEST_F(GameSceneTest, BackButtonAsksFirstThenLeaves) {
    createAndStart();
    window().tap(renderer().findVisibleOf(scene->getBackButton())->centre);
    advance(0.3);
    EXPECT_TRUE(renderer().isVisible("images/qyalert_box_exitGame.png"));
    // The button alone only opens the question. Leaving waits for the confirmation.
    EXPECT_TRUE(lobbyRequests.empty());
    window().tap(renderer().findVisible("images/qyalert_btn_ok.png")->centre);
    advance(0.35);
    EXPECT_EQ(lobbyRequests, std::vector<int>{-1});
}

TEST_F(GameSceneTest, CardDrawNeedsFiftyNubi) {
    connect();
    createAndStart();
    // One below the price: the toast appears and nothing is sent.
    QYUserData::setupNubi(49);
    scene->drawNiangCard();
    EXPECT_TRUE(sceneHasToast());
    // Exactly 50 is enough.
    QYUserData::setupNubi(50);
    scene->drawNiangCard();
    QYNetControl::requestOnlineNumber();
    // One draw request before the marker shows that the call with 49 sent none, since it would
    // come first in the stream.
    EXPECT_TRUE(peer.expect(T("<#EXTRACT_CARD#>") + T("<#QUERY_ONLINE#>")));
}

TEST_F(GameSceneTest, DrawResultAndNubiRefreshReachTheOverlays) {
    createAndStart();
    scene->GameOver();
    showResult(true);
    auto draw = QYDrawCardResultInfoModel::createShared();
    draw->setIsGetCard(true);
    draw->setCardNumber(4);
    postFromAnotherThread("RAV_GetDrawNiangCardResult", draw.get());
    draw.reset();  // the observer keeps its own reference
    QYUserData::setupNubi(33);
    postFromAnotherThread("RAV_RefreshUserNubiCount");
    // A single frame runs the work of both notifications.
    frame();
    // The refresh carries no object, so the new amount is read from the user data.
    EXPECT_EQ(scene->getGameOverLayer()->getNubiText()->getString(), "Nubi:33");
    EXPECT_TRUE(renderer().isVisible("images/sg_niang_card_4.png"));
    // Looking the card up leaves for the lobby's card page on index 3.
    frame();
    advance(0.1);
    auto look = renderer().findVisible("images/dncl_btn_look.png");
    ASSERT_TRUE(look);
    window().tap(look->centre);
    // Card number 4 becomes index 3, because the lobby counts its cards from zero.
    EXPECT_EQ(lobbyRequests, std::vector<int>{3});
}

TEST_F(GameSceneTest, FollowSignsTheRequestAndKeepsTheTokenOutOfTheLog) {
    createAndStart();
    // The token is the MD5 of the signing prefix followed directly by the JSON text. Both ids are
    // strings there, and their order and spacing are part of what is signed.
    const std::string token =
        QYMD5Encode::MD5Encode("abcdefghij0123456789{\"id\":\"7\",\"user_by_id\":\"42\"}");
    const std::string url =
        "https://follow.test:59423/gameapi/gameAttentionUser?id=7&user_by_id=42&token=" + token;
    http->setAnswer(url, engine::HttpTestDouble::Answer::reply(200, "{\"code\":0}"));
    scene->followUser(42);
    EXPECT_EQ(http->requestedUrls(), std::vector<std::string>{url});
    EXPECT_TRUE(logs.contains(
        "url = https://follow.test:59423/gameapi/gameAttentionUser?id=7&user_by_id=42&token="
        "<redacted>"));
    // Looks through the whole log and not just the URL line, for the prefix as well as the token.
    for (const std::string& line : logs.lines()) {
        EXPECT_EQ(line.find(token), std::string::npos) << line;
        EXPECT_EQ(line.find("abcdefghij0123456789"), std::string::npos) << line;
    }
    advance(0.1);  // the answer changes nothing
    EXPECT_TRUE(scene->getBoard().isGameStarted());
}

TEST_F(GameSceneTest, WithoutASigningPrefixNoFollowRequestGoesOut) {
    ServerSettings settings = ServerSettings::get();
    // A changed copy of the current settings, so the empty prefix is the one difference from the
    // other follow test.
    settings.followSigningPrefix.clear();
    ServerSettings::setup(settings);
    createAndStart();
    scene->followUser(42);
    EXPECT_TRUE(http->requestedUrls().empty());
}

TEST_F(GameSceneTest, WorkQueuedForADestroyedSceneDoesNothing) {
    create();
    // Both notifications only queue their work here, while the scene still exists.
    postFromAnotherThread("RAV_Disconnect");
    auto result = QYGameResultInfoModel::createShared();
    postFromAnotherThread("RAV_GetStandAloneGameResult", result.get());
    engine::Director::getInstance().replaceScene(engine::Scene::create());
    // The director lets go of the scene during the next frame, so the fixture's own reference must
    // be gone by then for it to be destroyed.
    scene.reset();
    frame();  // the scene goes, then the queued work runs
    EXPECT_TRUE(logs.contains("GameScene 析构"));
    EXPECT_EQ(QYPlayerData::opponentInfo->getUid(), 0);  // resetPlayerData
    // An extra frame, so an alert raised by the queued work would be drawn before the check.
    frame();
    EXPECT_FALSE(renderer().isVisible("images/qyalert_box_disconnect.png"));
}

TEST_F(GameSceneTest, SoundButtonFlipsTheSwitchAndItsPicture) {
    createAndStart();
    engine::Button* sound = scene->getSoundButton();
    EXPECT_EQ(sound->getNormalTexture()->getKey(), "images/mms_btn_music_on.png");
    window().tap(renderer().findVisibleOf(sound)->centre);
    EXPECT_FALSE(QYMusicUtil::getInstrins()->getSoundSwitch());
    EXPECT_EQ(sound->getNormalTexture()->getKey(), "images/mms_btn_music_off.png");
    // Forgets the earlier effects, so the click sound checked below belongs to the press that
    // turns sound on again.
    audio().clearCalls();
    window().tap(renderer().findVisibleOf(sound)->centre);
    EXPECT_TRUE(QYMusicUtil::getInstrins()->getSoundSwitch());
    EXPECT_TRUE(playedEffect("sound/e_btnClicked.mp3"));
    EXPECT_EQ(sound->getNormalTexture()->getKey(), "images/mms_btn_music_on.png");
}

TEST_F(GameSceneTest, HeadsNamesAndLevels) {
    create();
    EXPECT_TRUE(renderer().isVisible("images/head_kuang.png"));
    EXPECT_EQ(renderer().countVisible("images/definedHead.png"), 2u);
    EXPECT_TRUE(logs.contains("GameScene 的构造"));
    // At the start the left bar is empty, so the head sits at the bar's own position.
    EXPECT_FLOAT_EQ(scene->getLeftHeadNode()->getPositionX(),
                    scene->getLeftProgressBar()->getPositionX());
    EXPECT_EQ(scene->getLeftHeadNode()->getLocalZOrder(), 3);
    EXPECT_EQ(scene->getRightHeadNode()->getLocalZOrder(), 2);
}

TEST_F(GameSceneTest, TheHeadsShowBothNamesAndLevels) {
    create();
    struct Case {
        const char* parent;  // null: directly under the layout's root
        const char* name;
        const char* text;
    };
    const Case cases[] = {
        {nullptr, "txt_name_left", "me"},
        {nullptr, "txt_name_right", "them"},
        {"i_level_left", "txt_level_left", "Lv.3"},
        {"i_level_right", "txt_level_right", "Lv.5"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        engine::Text* text = nullptr;
        // The layout root is searched for among all the scene's children. Children without the
        // wanted parent or text are passed over, and the first match is kept.
        for (engine::Node* root : scene->getChildren()) {
            engine::Node* parent = c.parent != nullptr ? root->getChildByName(c.parent) : root;
            if (parent != nullptr && text == nullptr) {
                text = parent->getChildByName<engine::Text>(c.name);
            }
        }
        // Stops before the pointer is used when a name is not found.
        ASSERT_NE(text, nullptr);
        EXPECT_EQ(text->getString(), c.text);
    }
}

}  // namespace
