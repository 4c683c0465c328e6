/*
 * Runs a match whose opponent is a prepared list of booleans. Each timer tick takes one entry, and
 * a true one adds a cleared pair to the right side, while the player's pairs arrive through
 * matchPairCleared. Both sides meet in GameOver, reached when the board is empty or the list is
 * used up, also by time spent in the background. Random timers then decide how the opponent
 * answers a rematch. The board behind screen_ holds the shared counts and the started, paused and
 * over flags.
 */
#include "match/GameScene.h"

#include <algorithm>
#include <cstdio>
#include <limits>
#include <utility>

#include "board/BoardRandom.h"
#include "data/GameSettings.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/net/HttpClient.h"
#include "match/GameOverLayer.h"
#include "match/SystemAIPlan.h"
#include "net/FollowRequest.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "overlays/QYAlertUtil.h"
#include "services/QYHelpTools.h"

// Index: settings and creation · the match · the simulated opponent ·
// rematches · follow · observers and the background.

namespace {

// These strings are keys: unschedule finds a timer by the string it was scheduled under, and the
// screen's own timer shares the same scene.
constexpr const char* kRematchResponseTimer = "schedule_randomAIAutoResponse";
constexpr const char* kRematchInvitationTimer = "schedule_randomAIAutoInvateGame";
constexpr const char* kReconnectTimer = "DF_SCHEDULE_reconnect";

}  // namespace

// ---------------------------------------------------------------------------
// settings and creation

void GameScene::setupLobbySceneMaker(LobbySceneMaker maker) {
    MatchScreen::setupLobbySceneMaker(std::move(maker));
}

GameScene* GameScene::createWithIconCount(int count) {
    auto* scene = new GameScene(count);
    return engine::autoreleased(scene, scene->init() && scene->baseInit());
}

// The scene hands itself over twice, as the node that carries sprites and timers and as the owner
// that gets the match events. MatchScreen's constructor only stores both references.
GameScene::GameScene(int iconCount) : screen_(*this, *this, iconCount) {
    engine::log("GameScene 的构造");
}

GameScene::~GameScene() {
    // The observers hold a plain this, so they go before the members do. screen_, declared last,
    // is destroyed next and stops the scene's timers.
    engine::NotificationCenter::getInstance().removeAllObservers(this);
    engine::log("GameScene 析构");
}

// The order matters: playReadyGo uses the overlay that initUI makes, and the plan has to exist
// before the overlay's end calls startGame.
bool GameScene::baseInit() {
    if (!initUI()) {
        return false;
    }
    initSystemAIData();
    screen_.dealBoard();
    screen_.playReadyGo([this] { startGame(); });
    registerNotification();
    initScheduler();
    return true;
}

bool GameScene::initUI() {
    if (!screen_.initUI()) {
        return false;
    }
    GameOverLayer* over = screen_.gameOverLayer();
    over->setupConcernState(QYPlayerData::opponentInfo->isConcern());
    over->setupConcernCallback([this](int uid) { followUser(uid); });
    return true;
}

// ---------------------------------------------------------------------------
// the match

void GameScene::matchPairCleared() {
    // Called by the screen before the pair leaves the board, so the last pair is already counted
    // when the empty board leads to GameOver.
    BoardModel& board = screen_.board();
    board.setLeftCleanCount(board.leftCleanCount() + 1);
    updateProgress();
}

void GameScene::startGame() {
    // startMatch says yes once per match, so the overlay's end and a return from the background
    // cannot both set the plan back to its first entry.
    if (screen_.startMatch()) {
        startSystemAI();
    }
}

void GameScene::pauseGame() {
    screen_.board().setPaused(true);
}

void GameScene::resumeGame() {
    screen_.board().setPaused(false);
}

// The timer is stopped before the check, so a repeated call still leaves no tick running; the over
// flag is set before the report, so a second result is not sent. A draw goes to the player: with
// 20 pairs each, 20 < 20 is false and true is sent.
void GameScene::GameOver() {
    unschedule(kSystemAITimer);
    BoardModel& board = screen_.board();
    if (board.isGameOver()) {
        return;
    }
    board.setGameOver(true);
    if (board.leftCleanCount() < board.rightCleanCount()) {
        engine::log("对方获胜");
        QYNetControl::sendStandAloneGameResult(false);
    } else {
        engine::log("玩家获胜");
        QYNetControl::sendStandAloneGameResult(true);
    }
}

void GameScene::restartGame() {
    unschedule(kSystemAITimer);
    // The last result's rematch timers would otherwise fire in the new match,
    // where the overlay's state is back to 0, and set it to 2 or 3 for the
    // next result before the opponent could have decided anything.
    unschedule(kRematchInvitationTimer);
    unschedule(kRematchResponseTimer);
    screen_.board().resetForRestart();
    // initSystemAIData hands the vector on without emptying it, so the old plan has to go first.
    systemAIOperations_.clear();
    systemAIOperationIndex_ = 0;
    initSystemAIData();
    screen_.dealBoard();
    updateProgress();
    screen_.gameOverLayer()->setVisible(false);
    screen_.playReadyGo([this] { startGame(); });
}

// ---------------------------------------------------------------------------
// the simulated opponent

void GameScene::initSystemAIData() {
    // Copies the atomics once, so the plan is built from fixed numbers. A restart comes through
    // here again and picks up changed values.
    SystemAIDifficulty difficulty{};
    for (std::size_t i = 0; i < difficulty.size(); ++i) {
        difficulty[i] = QYPlayerData::systemAIDifficulty[i].load();
    }
    appendSystemAIPlan(systemAIOperations_, difficulty);
}

void GameScene::startSystemAI() {
    unschedule(kSystemAITimer);
    systemAIOperationIndex_ = 0;
    schedule(
        kSystemAITimer, [this](float) { systemAITick(); }, kSystemAIInterval);
}

bool GameScene::playSystemAIOperation() {
    // The index has to be below the size of the plan; both callers check this first and redraw the
    // bars themselves.
    const bool clears = systemAIOperations_[static_cast<std::size_t>(systemAIOperationIndex_)];
    if (clears) {
        screen_.board().setRightCleanCount(screen_.board().rightCleanCount() + 1);
    }
    ++systemAIOperationIndex_;
    return clears;
}

// The match ends one tick after the last entry, not with it: a plan of 3 entries plays on ticks 1
// to 3, and tick 4, about 2.4 s after the start, calls GameOver.
void GameScene::systemAITick() {
    if (screen_.board().isPaused()) {
        return;
    }
    if (systemAIOperationIndex_ < static_cast<int>(systemAIOperations_.size())) {
        if (playSystemAIOperation()) {
            updateProgress();
        }
        return;
    }
    unschedule(kSystemAITimer);
    GameOver();
}

// Catches the opponent up by n entries at once. With 50 entries and the index at 30, 20 remain: n
// = 19 leaves the match running, while n = 20 ends it without the closing tick and gives the right
// side the full pair count, whatever the skipped entries held. A negative n plays nothing.
void GameScene::updateGameSystemOperation(int n) {
    const int remaining = static_cast<int>(systemAIOperations_.size()) - systemAIOperationIndex_;
    if (n < remaining) {
        for (int i = 0; i < n; ++i) {
            playSystemAIOperation();
        }
        updateProgress();
        return;
    }
    screen_.board().setRightCleanCount(kPairCount);
    systemAIOperationIndex_ = static_cast<int>(systemAIOperations_.size());
    updateProgress();
    unschedule(kSystemAITimer);
    GameOver();
}

// ---------------------------------------------------------------------------
// rematches

void GameScene::gameAgainByPlayer() {
    engine::log("再来一局的回调");
    // From Idle the player asks and the answer comes later; an invitation is accepted at once.
    // Repeated presses while Waiting start no second request.
    switch (screen_.gameOverLayer()->getGameAgainBtnState()) {
        case RematchState::Idle: {
            engine::log("再来一局的回调");
            screen_.gameOverLayer()->setupGameAgainState(RematchState::Waiting);
            seedRandom();
            rand01();
            // For rand01() = 0.25 this is 2 × 0.25 + 2 = 2.5 s.
            const float delay = 2.0f * rand01() + 2.0f;
            engine::log("电脑邀请 随机延迟时间 %f", static_cast<double>(delay));
            unschedule(kRematchResponseTimer);
            scheduleOnce(
                kRematchResponseTimer,
                [this](float) {
                    if (screen_.gameOverLayer()->getGameAgainBtnState() != RematchState::Waiting) {
                        return;
                    }
                    if (rand01() <= 0.5f) {
                        engine::log("电脑同意再来一局");
                        restartGame();
                    } else {
                        engine::log("电脑拒绝再来一局，且离开");
                        screen_.gameOverLayer()->setupGameAgainState(RematchState::FriendGone);
                    }
                },
                delay);
            break;
        }
        case RematchState::Invited:
            engine::log("被邀请的状态");
            restartGame();
            break;
        case RematchState::Waiting:
        case RematchState::FriendGone:
            break;
    }
}

void GameScene::scheduleAutoInvitation() {
    seedRandom();
    rand01();
    const float delay = 3.0f * rand01() + 2.0f;
    engine::log("电脑邀请 随机延迟时间 %f", static_cast<double>(delay));
    unschedule(kRematchInvitationTimer);
    scheduleOnce(
        kRematchInvitationTimer,
        [this](float) {
            // If the player has asked meanwhile, the state is Waiting and the response timer
            // decides; without this check the opponent could leave while an answer is due.
            if (screen_.gameOverLayer()->getGameAgainBtnState() != RematchState::Idle) {
                return;
            }
            if (rand01() <= 0.5f) {
                engine::log("电脑发出邀请再来一局");
                screen_.gameOverLayer()->setupGameAgainState(RematchState::Invited);
            } else {
                engine::log("电脑没有发出邀请，且离开");
                screen_.gameOverLayer()->setupGameAgainState(RematchState::FriendGone);
            }
        },
        delay);
}

// ---------------------------------------------------------------------------
// follow

void GameScene::followUser(int uid) {
    const std::optional<FollowRequest> request =
        FollowRequest::make(ServerSettings::get(), QYUserData::loginUid.load(), uid);
    if (!request) {
        // Without the prefix (a page never holds it) the server records the
        // follow for the uid this connection proved.
        if (QYNetControl::requestFollow(uid)) {
            engine::log("GameScene: follow of uid %d asked over the game connection", uid);
        } else {
            engine::log("GameScene: the follow request is not sent: no signing prefix is set (%s)",
                        gamesettings::kFollowSigningPrefix);
        }
        return;
    }
    engine::log("url = %s", request->loggableUrl.c_str());
    engine::HttpClient::getInstance().get(
        request->url, http_, [](const engine::HttpResponse& response) {
            if (!response.succeeded) {
                engine::log("GameScene: follow request failed (status %d)", response.statusCode);
            }
        });
}

// ---------------------------------------------------------------------------
// observers and the background

void GameScene::registerNotification() {
    auto& centre = engine::NotificationCenter::getInstance();
    // Lets the method run again without registering an observer twice.
    centre.removeAllObservers(this);
    // The callbacks run on the posting thread (the receive thread for server
    // events). They only queue work, which runs if the scene still lives.
    const auto forward = [this](void (GameScene::*method)(engine::Ref*)) {
        return screen_.observeOnMainThread(
            [this, method](engine::Ref* object) { (this->*method)(object); });
    };
    centre.addObserver(this, notifications::kDisconnect,
                       forward(&GameScene::disConnectObserverFunc));
    centre.addObserver(this, notifications::kGetStandAloneGameResult,
                       forward(&GameScene::getGameResultObserverFunc));
    centre.addObserver(this, notifications::kGetDrawNiangCardResult,
                       forward(&GameScene::getDrawNiangCardResultObserverFunc));
    centre.addObserver(this, notifications::kRefreshUserNubiCount,
                       forward(&GameScene::refreshUserNubiCountObserverFunc));
    // Posted by the application on the main thread: handled where posted.
    centre.addObserver(this, notifications::kAppDidEnterBackground,
                       [this](engine::Ref* object) { appDidEnterBackgroundObserverFunc(object); });
    centre.addObserver(this, notifications::kAppWillEnterForeground,
                       [this](engine::Ref* object) { appWillEnterForegroundObserverFunc(object); });
}

void GameScene::disConnectObserverFunc(engine::Ref*) {
    // The flag lets one loss pass silently, the one expected from a stay in the background. It is
    // used up here, so the next loss pauses the match and shows the alert.
    if (isEnterBackground_) {
        isEnterBackground_ = false;
        return;
    }
    pauseGame();
    QYAlertUtil::makeAlertOfDisconnect(this, [this] { leaveToLobby(); });
}

void GameScene::getGameResultObserverFunc(engine::Ref* object) {
    screen_.showResultFrom(object);
}

void GameScene::getDrawNiangCardResultObserverFunc(engine::Ref* object) {
    screen_.showDrawCardResult(object);
}

void GameScene::refreshUserNubiCountObserverFunc(engine::Ref*) {
    screen_.refreshNubiCount();
}

void GameScene::appDidEnterBackgroundObserverFunc(engine::Ref*) {
    enterBackgroundTime_ = QYHelpTools::getCurrentTime();
    engine::log("GameScene  游戏进入后台  时间戳  = %ld", static_cast<long>(enterBackgroundTime_));
    pauseGame();
    isEnterBackground_ = true;
}

void GameScene::appWillEnterForegroundObserverFunc(engine::Ref*) {
    if (enterBackgroundTime_ == 0) {
        return;
    }
    // One entry per 0.6 of the difference, the same step as kSystemAIInterval, cut to whole ticks:
    // 10 / 0.6 = 16.67 gives 16.
    const double away = static_cast<double>(QYHelpTools::getCurrentTime() - enterBackgroundTime_);
    const auto missed = static_cast<std::int64_t>(away / 0.6);
    enterBackgroundTime_ = 0;
    engine::log("GameScene  游戏恢复前台  增加的时间  = %ld", static_cast<long>(missed));
    screen_.onMainThread([this, missed] { reconnectAfterForeground(missed); });
}

void GameScene::reconnectAfterForeground(std::int64_t missedTicks) {
    engine::log("是否连接   = %d", QYNetControl::isConnect() ? 1 : 0);
    unschedule(kReconnectTimer);
    scheduleOnce(
        kReconnectTimer,
        [this, missedTicks](float) {
            const ServerSettings& config = ServerSettings::get();
            // A connection that outlived the stay lost nothing to ignore: left
            // set, the flag would swallow the next real loss, and the match
            // would run on to a result that never comes.
            if (QYNetControl::isConnect()) {
                isEnterBackground_ = false;
            }
            QYNetControl::connectServerWithIp(config.serverHost.c_str(), config.serverPort,
                                              QYUserData::loginUid.load());
            // A finished match has nothing to catch up; the opponent is shown as gone, and with
            // its timers dropped no invitation or answer follows.
            if (screen_.board().isGameOver()) {
                unschedule(kRematchInvitationTimer);
                unschedule(kRematchResponseTimer);
                screen_.gameOverLayer()->setupGameAgainState(RematchState::FriendGone);
            } else {
                // The player left during the ready-go overlay. The match has to start before the
                // missed entries are played, because startSystemAI sets the index back to 0.
                if (!screen_.board().isGameStarted()) {
                    screen_.cutReadyGo();
                    startGame();
                }
                // Capped before the narrowing cast, so a very long stay remains a large positive
                // number and uses up the plan.
                const std::int64_t capped =
                    std::min<std::int64_t>(missedTicks, std::numeric_limits<int>::max());
                updateGameSystemOperation(static_cast<int>(capped));
            }
            resumeGame();
        },
        0.1f);
}
