/*
 * Runs a fight between two friends whose score the server keeps: a cleared pair is only reported,
 * the counts land in QYPlayerData, and a repeating poll copies them into the board model and
 * redraws the bars. Both factories end in baseInit, which builds and deals the screen, registers
 * the observers and plays the ready-go bar, whose completion starts the match. Results, rematch
 * moves and interruptions come in through the table in registerNotification. Static player data
 * that belongs together is read or written under one QYDataAccess, and the exits to the lobby set
 * isLeaving_ before they go through screen_.leaveToLobby.
 */
#include "match/GamePKScene.h"

#include <functional>
#include <utility>

#include "data/QYDataAccess.h"
#include "data/QYGameFriendInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "match/GameOverLayer.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "overlays/QYAlertUtil.h"
#include "services/QYHelpTools.h"

// Index: creation · the match · the count poll · rematches · leaving and
// interruptions · observers.

namespace {

// Rejoin answers.
constexpr int kRejoinFightOver = 0;
constexpr int kRejoinFriendGone = 1;

/// The number a decimal-text notification carries; -1 for another object.
int numberOf(engine::Ref* object) {
    // The cast also gives null for a null object, so a notification posted without one reads as
    // -1, which is neither of the rejoin codes.
    auto* text = dynamic_cast<engine::TextObject*>(object);
    return text != nullptr ? text->intValue() : -1;
}

}  // namespace

// ---------------------------------------------------------------------------
// creation

GamePKScene* GamePKScene::createWithIconCount(int count) {
    // The && keeps baseInit from dealing a board and registering observers on a scene whose init
    // failed.
    auto* scene = new GamePKScene(count);
    return engine::autoreleased(scene, scene->init() && scene->baseInit());
}

// Fills the static player data before the scene exists, because baseInit already relies on it:
// askBackIntoTheRoom sends roomIdOfPK from there. The uid in note.me is not copied; the login uses
// QYUserData::loginUid.
GamePKScene* GamePKScene::createForRejoin(const FightRejoin& note) {
    {
        // The inner block ends this access before the scene is built, as the constructor opens a
        // QYDataAccess of its own.
        QYDataAccess access;
        QYPlayerData::difficultyLevel = note.difficulty;
        QYPlayerData::roomIdOfPK = note.roomId;
        QYUserInfoModel* me = QYUserData::userInfo;
        me->setName(note.me.name.c_str());
        me->setHeadUrl(note.me.headUrl.c_str());
        me->setLevel(note.me.level);
        QYUserInfoModel* other = QYPlayerData::opponentInfo;
        other->setUid(note.friendPlayer.uid);
        other->setName(note.friendPlayer.name.c_str());
        other->setHeadUrl(note.friendPlayer.headUrl.c_str());
        other->setLevel(note.friendPlayer.level);
    }
    engine::log("GamePKScene: rejoining fight room %d with %d", note.roomId, note.friendPlayer.uid);
    auto* scene = new GamePKScene(note.difficulty);
    // Must be set between construction and baseInit, which reads it to decide whether to ask back
    // into the room. startGame reads it later to take out the pairs already cleared.
    scene->isRejoin_ = true;
    return engine::autoreleased(scene, scene->init() && scene->baseInit());
}

std::optional<FightRejoin> GamePKScene::rejoinNote() const {
    // isLeaving_ covers the exits and everything that goes through interruptToLobby. The visible
    // result layer covers the time up to a rematch; restartGame hides it, and from then on a note
    // can be made again.
    if (isLeaving_ || isShowedLeaveAlert_ || screen_.gameOverLayer()->isVisible()) {
        return std::nullopt;
    }
    FightRejoin note;
    QYDataAccess access;
    note.roomId = QYPlayerData::roomIdOfPK.load();
    // Read from the board and not from difficultyLevel. createForRejoin puts the number back into
    // both the static field and the constructor, so the new board gets the same icon count.
    note.difficulty = screen_.board().iconCount();
    const QYUserInfoModel* me = QYUserData::userInfo;
    note.me = {QYUserData::loginUid.load(), me->getName(), me->getHeadUrl(), me->getLevel()};
    const QYUserInfoModel* other = QYPlayerData::opponentInfo;
    note.friendPlayer = {other->getUid(), other->getName(), other->getHeadUrl(), other->getLevel()};
    return note;
}

// screen_ is declared last, so the flags already hold their defaults when MatchScreen receives its
// references to this scene.
GamePKScene::GamePKScene(int iconCount) : screen_(*this, *this, iconCount) {
    engine::log("GamePKScene 的构造");
    // A fight's log tells each touch and every kind of link.
    screen_.setupLogsTouchesAndLinks(true);
    // A ready flag left from an earlier fight would let the bar run through without the server,
    // and old counts would be polled into the new board. For a rejoin this happens before
    // askBackIntoTheRoom sends its request, so it cannot wipe counts that come in answer.
    QYPlayerData::isReadyOfFriendFightGame = false;
    QYDataAccess access;
    QYPlayerData::leftCleanCountOfPKGame = 0;
    QYPlayerData::rightCleanCountOfPKGame = 0;
}

// Members are destroyed after this body, so the observers are removed while screen_ still exists.
GamePKScene::~GamePKScene() {
    // The screen, ended next, stops the timers and resets the match data.
    engine::NotificationCenter::getInstance().removeAllObservers(this);
    engine::log("GamePKScene 析构");
}

bool GamePKScene::baseInit() {
    const bool built = initUI();
    if (built) {
        screen_.dealBoard();
        // Comes before askBackIntoTheRoom sends anything, so that an answer on the receive thread
        // finds its observer registered.
        registerNotification();
        initScheduler();
        if (isRejoin_) {
            askBackIntoTheRoom();
        }
        playReadyGo();
    }
    return built;
}

void GamePKScene::askBackIntoTheRoom() {
    const ServerSettings& server = ServerSettings::get();
    const int uid = QYUserData::loginUid.load();
    if (!QYNetControl::connectServerWithIp(server.serverHost.c_str(), server.serverPort, uid)) {
        // No lost connection will be reported for a login that never was.
        interruptToLobby(&QYAlertUtil::makeAlertOfDisconnect);
        return;
    }
    QYNetControl::reconnectOfFriendFight(uid, QYPlayerData::roomIdOfPK.load());
    // checkFriendOnline takes a friend missing from this list as gone, so without the request a
    // rejoined fight could end with the rematch closed.
    QYNetControl::requestGameFriendList();
}

bool GamePKScene::initUI() {
    const bool built = screen_.initUI();
    if (built) {
        // Friends follow each other already: no follow callback.
        screen_.gameOverLayer()->setupConcernState(true);
    }
    return built;
}

// Static so that isFromFriend can use it on the receive thread without a scene object.
int GamePKScene::friendUid() {
    return QYPlayerData::opponentInfo->getUid();
}

// ---------------------------------------------------------------------------
// the match

void GamePKScene::playReadyGo() {
    // The three callables are the ready message, the condition that holds the bar, and the start.
    // The condition captures nothing because it runs on the polling thread and may read only the
    // atomic flag.
    screen_.playReadyGo([] { QYNetControl::readyOfFriendFightGame(); },
                        [] { return QYPlayerData::isReadyOfFriendFightGame.load(); },
                        [this] {
                            startGame();
                            // Cleared once used, so the bar of a rematch waits for a new start
                            // from the server and does not pass on this one's flag.
                            QYPlayerData::isReadyOfFriendFightGame = false;
                        });
}

void GamePKScene::startGame() {
    // When the screen refuses to start, isRejoin_ stays set and no poll is scheduled.
    if (!screen_.startMatch()) {
        return;
    }
    if (isRejoin_) {
        // Once: a rematch in the same scene starts from a whole board.
        isRejoin_ = false;
        int own = 0;
        {
            QYDataAccess access;
            own = QYPlayerData::leftCleanCountOfPKGame.load();
        }
        // With 7 own pairs on the server, the freshly dealt board loses 7 pairs. The direct
        // pollCounts then brings both counts over at once, without waiting for the first 0.2 s
        // tick.
        screen_.board().takeOutPairs(own);
        pollCounts();
    }
    // Removed first so that a start leaves one poll under this name, whether or not an earlier one
    // still runs.
    unschedule(kCountPollTimer);
    schedule(
        kCountPollTimer, [this](float) { pollCounts(); }, kCountPollInterval);
}

// Counts nothing here, so the own bar moves only at the poll that follows the server's answer.
void GamePKScene::matchPairCleared() {
    // The server counts, and answers both sides with the new counts.
    QYNetControl::sendCleanIconOfFriendFight();
}

// Locks the own board but leaves the poll running, since the friend may go on clearing pairs until
// getGameResultObserverFunc receives the result.
void GamePKScene::GameOver() {
    // The end of the fight and its winner are the server's.
    screen_.board().setGameOver(true);
}

void GamePKScene::showGameResult() {
    unschedule(kCountPollTimer);
    screen_.showGameResult();
}

void GamePKScene::restartGame() {
    unschedule(kCountPollTimer);
    // The presence check belongs to a shown result; matchResultShown starts it again after the
    // next one.
    unschedule(kFriendOnlineTimer);
    screen_.board().resetForRestart();
    {
        QYDataAccess access;
        // If the static counts stayed, the first poll of the rematch would take them as growth:
        // after a fight that ended 30 to 24, a board back at 0 would jump to those numbers.
        QYPlayerData::leftCleanCountOfPKGame = 0;
        QYPlayerData::rightCleanCountOfPKGame = 0;
    }
    screen_.dealBoard();
    updateProgress();
    screen_.gameOverLayer()->setVisible(false);
    playReadyGo();
}

// ---------------------------------------------------------------------------
// the count poll

void GamePKScene::pollCounts() {
    int left = 0;
    int right = 0;
    {
        QYDataAccess access;  // both counts of one server message
        left = QYPlayerData::leftCleanCountOfPKGame.load();
        right = QYPlayerData::rightCleanCountOfPKGame.load();
    }
    BoardModel& board = screen_.board();
    // Two cells make a pair, so a 12 by 8 board has 48. On it a count going from 5 to 6 is taken,
    // another 6 changes nothing and redraws nothing, and 49 is ignored.
    const int pairs = board.gridWidth() * board.gridHeight() / 2;
    bool changed = false;
    // Counts only grow; one above the board's pairs is not a count.
    if (board.leftCleanCount() < left && left <= pairs) {
        board.setLeftCleanCount(left);
        changed = true;
    }
    if (board.rightCleanCount() < right && right <= pairs) {
        board.setRightCleanCount(right);
        changed = true;
    }
    if (changed) {
        updateProgress();
    }
}

// ---------------------------------------------------------------------------
// rematches

void GamePKScene::matchGameAgain() {
    GameOverLayer* over = screen_.gameOverLayer();
    switch (over->getGameAgainBtnState()) {
        case RematchState::Idle:
            // The state changes before the message goes out, and a further press then falls to the
            // default case, so one invitation is sent.
            over->setupGameAgainState(RematchState::Waiting);
            QYNetControl::sendGameAgainOfFriendFight(friendUid());
            break;
        case RematchState::Invited:
            // Stays "invited" until the server starts the new fight.
            QYNetControl::sendAgreeGameAgainOfFriendFight(friendUid());
            break;
        // Nothing to send: the invitation is already out, or the friend has left.
        default:
            break;
    }
}

void GamePKScene::matchResultShown() {
    unschedule(kFriendOnlineTimer);
    schedule(
        kFriendOnlineTimer, [this](float) { checkFriendOnline(); }, kFriendOnlineInterval);
}

void GamePKScene::checkFriendOnline() {
    GameOverLayer* over = screen_.gameOverLayer();
    // This method only ever sets FriendGone, so once the button shows it there is nothing more to
    // find out.
    if (!over->isVisible() || over->getGameAgainBtnState() == RematchState::FriendGone) {
        return;
    }
    const engine::RefPtr<QYGameFriendInfoModel> friendInfo =
        QYUserData::findGameFriend(friendUid());
    // A friend missing from the list counts the same as one offline. This closes the rematch even
    // when no leave notification came.
    if (friendInfo == nullptr || friendInfo->getOnlineState() == 0) {
        over->setupGameAgainState(RematchState::FriendGone);
    }
}

// ---------------------------------------------------------------------------
// leaving and interruptions

void GamePKScene::matchExitConfirmed() {
    // Set before anything else, so that rejoinNote offers no way back into a fight the player has
    // given up.
    isLeaving_ = true;
    QYNetControl::sendLeaveRoomOfFriendFight();
    screen_.leaveToLobby();
}

void GamePKScene::matchResultBack() {
    isLeaving_ = true;
    // After a result the leave message names the friend by uid, unlike the room message that
    // matchExitConfirmed sends during a fight.
    QYNetControl::sendLeaveFriendFightGameOfGameOver(friendUid());
    screen_.leaveToLobby();
}

void GamePKScene::matchLookCard(int cardNumber) {
    isLeaving_ = true;
    QYNetControl::sendLeaveFriendFightGameOfGameOver(friendUid());
    // leaveToLobby takes a value one below the card number: card 5 is passed as 4.
    screen_.leaveToLobby(cardNumber - 1);
}

// Leaves by whichever comes first, the alert's confirm or the timer, so a player who never touches
// the alert still gets to the lobby.
void GamePKScene::interruptToLobby(void (*makeAlert)(engine::Node*, const MatchScreen::Callback&)) {
    isLeaving_ = true;
    makeAlert(this, [this] { screen_.leaveToLobby(); });
    // A second interruption restarts the delay and does not add a timer. If the room times out and
    // the connection drops 2 s later, the timer leaves 5.5 s after the first event.
    unschedule(kLeaveDelayTimer);
    scheduleOnce(
        kLeaveDelayTimer, [this](float) { screen_.leaveToLobby(); }, kLeaveDelay);
}

// ---------------------------------------------------------------------------
// observers

void GamePKScene::registerNotification() {
    using Method = void (GamePKScene::*)(engine::Ref*);
    // Where each observer runs: server events come on the receive thread,
    // possibly while the scene is being destroyed on the main thread. There
    // they read nothing of the scene: a filter of static data (the friend's
    // uid, the room) drops stale ones, and the method is queued for the main
    // thread behind the watch taken here, at registration. The application's
    // events come on the main thread itself.
    using Filter = bool (*)(engine::Ref*);
    enum class Runs { Queued, WherePosted };
    struct Observation {
        const char* name;
        Method method;
        Runs runs;
        Filter filter;  // null: every one
    };
    // A server event whose method touches the scene must be listed as Queued. Filters are applied
    // only on that path; one given to a WherePosted row would be ignored.
    static constexpr Observation kObservations[] = {
        {notifications::kGetFriendFightGameResult, &GamePKScene::getGameResultObserverFunc,
         Runs::Queued, nullptr},
        {notifications::kGetDrawNiangCardResult, &GamePKScene::getDrawNiangCardResultObserverFunc,
         Runs::Queued, nullptr},
        {notifications::kRefreshUserNubiCount, &GamePKScene::refreshUserNubiCountObserverFunc,
         Runs::Queued, nullptr},
        {notifications::kReceiveFriendFightGameAgainInvitation,
         &GamePKScene::receiveFriendInvitationOfGameAgainObserverFunc, Runs::Queued,
         &GamePKScene::isFromFriend},
        {notifications::kReceiveFriendFightOppositeLeave,
         &GamePKScene::receiveFriendLeaveAfterGameOverObserverFunc, Runs::Queued,
         &GamePKScene::isFromFriend},
        {notifications::kReceiveFriendFightGameAgainReadyStart,
         &GamePKScene::receiveGameAgainReadyStartOverObserverFunc, Runs::Queued,
         &GamePKScene::isFromFriend},
        {notifications::kReceiveFriendLeaveInTheGame,
         &GamePKScene::receiveFriendLeaveInTheGameObserverFunc, Runs::Queued,
         &GamePKScene::noteFriendLeftInTheGame},
        {notifications::kReceiveFriendFightReconnectResult,
         &GamePKScene::receiveFriendFightGameReconnectResultObserverFunc, Runs::Queued,
         &GamePKScene::isRejoinAnswerToAct},
        {notifications::kReceiveFriendFightRoomTimeOut,
         &GamePKScene::receiveFightRoomTimeOutObserverFunc, Runs::Queued,
         &GamePKScene::isTimeOutOfThisRoom},
        {notifications::kDisconnect, &GamePKScene::disConnectObserverFunc, Runs::Queued, nullptr},
        {notifications::kAppDidEnterBackground, &GamePKScene::appDidEnterBackgroundObserverFunc,
         Runs::WherePosted, nullptr},
        {notifications::kAppWillEnterForeground, &GamePKScene::appWillEnterForegroundObserverFunc,
         Runs::WherePosted, nullptr},
    };
    auto& centre = engine::NotificationCenter::getInstance();
    // Starts from an empty set, so that a second registration would not run each event twice.
    centre.removeAllObservers(this);
    for (const Observation& observation : kObservations) {
        std::function<void(engine::Ref*)> call =
            [this, method = observation.method](engine::Ref* object) { (this->*method)(object); };
        if (observation.runs == Runs::Queued) {
            // The captures are initialised before the assignment takes place, so the direct call
            // is first moved into the queueing wrapper and only then replaced by this lambda.
            call = [filter = observation.filter,
                    queued = screen_.observeOnMainThread(std::move(call))](engine::Ref* object) {
                // The filter judges the event when it is posted, but the method runs later, when
                // the layer may have changed. The rematch observers therefore check the layer's
                // state again themselves.
                if (filter == nullptr || filter(object)) {
                    queued(object);
                }
            };
        }
        centre.addObserver(this, observation.name, std::move(call));
    }
}

// The filters run on the posting thread and read only the player data.

bool GamePKScene::isFromFriend(engine::Ref* object) {
    return numberOf(object) == friendUid();
}

// Rejects nothing; it stands in the filter column so that the event is logged the moment it
// arrives, before the queueing.
bool GamePKScene::noteFriendLeftInTheGame(engine::Ref*) {
    engine::log("对方中途退出游戏");
    return true;
}

bool GamePKScene::isRejoinAnswerToAct(engine::Ref* object) {
    const int code = numberOf(object);
    engine::log("GamePKScene  重连到房间的数据 code = %d ", code);
    // Another code, such as 2 or the -1 of an object without a number, is logged and dropped, and
    // the fight goes on undisturbed.
    return code == kRejoinFightOver || code == kRejoinFriendGone;
}

bool GamePKScene::isTimeOutOfThisRoom(engine::Ref* object) {
    engine::log("接收到游戏超时消息");
    // Drops the late timeout of an earlier room: a text of 17 does nothing while the fight is in
    // room 18.
    return numberOf(object) == QYPlayerData::roomIdOfPK.load();
}

// The observers below run on the main thread (registerNotification moved
// them there), the queued ones after their filter.

void GamePKScene::getGameResultObserverFunc(engine::Ref* object) {
    // Stopped before the result appears, so that no later poll moves the bars beneath it.
    unschedule(kCountPollTimer);
    screen_.showResultFrom(object);
}

void GamePKScene::receiveFriendInvitationOfGameAgainObserverFunc(engine::Ref*) {
    engine::log("再来一局");
    GameOverLayer* over = screen_.gameOverLayer();
    // Waiting is overwritten as well: when both sides ask, the button turns to Invited and a
    // further press sends the agreement. FriendGone is kept, so a late invitation does not reopen
    // the rematch.
    if (over->isVisible() && over->getGameAgainBtnState() != RematchState::FriendGone) {
        over->setupGameAgainState(RematchState::Invited);
    }
}

void GamePKScene::receiveFriendLeaveAfterGameOverObserverFunc(engine::Ref*) {
    GameOverLayer* over = screen_.gameOverLayer();
    if (over->isVisible()) {
        over->setupGameAgainState(RematchState::FriendGone);
    }
}

void GamePKScene::receiveGameAgainReadyStartOverObserverFunc(engine::Ref*) {
    restartGame();
}

void GamePKScene::receiveFriendLeaveInTheGameObserverFunc(engine::Ref*) {
    // A repeated leave event neither stacks a second alert nor restarts the delay of the first.
    if (isShowedLeaveAlert_) {
        return;
    }
    isShowedLeaveAlert_ = true;
    interruptToLobby(&QYAlertUtil::makeAlertOfGameInterruption);
}

void GamePKScene::getDrawNiangCardResultObserverFunc(engine::Ref* object) {
    screen_.showDrawCardResult(object);
}

void GamePKScene::receiveFightRoomTimeOutObserverFunc(engine::Ref*) {
    interruptToLobby(&QYAlertUtil::makeAlertOfFriendFightRoomTimeOut);
}

void GamePKScene::disConnectObserverFunc(engine::Ref*) {
    if (!isAllowReconnect_) {
        interruptToLobby(&QYAlertUtil::makeAlertOfDisconnect);
        return;
    }
    // One silent rejoin per successful attempt; a failed one leaves the
    // next loss to the alert.
    isAllowReconnect_ = false;
    const ServerSettings& server = ServerSettings::get();
    const int uid = QYUserData::loginUid.load();
    if (QYNetControl::connectServerWithIp(server.serverHost.c_str(), server.serverPort, uid)) {
        isAllowReconnect_ = true;
        // The loss did not stop the count poll, so counts that arrive after the rejoin reach the
        // bars with no further step here.
        QYNetControl::reconnectOfFriendFight(uid, QYPlayerData::roomIdOfPK.load());
    }
}

void GamePKScene::receiveFriendFightGameReconnectResultObserverFunc(engine::Ref* object) {
    // Only "over" and "the friend has gone" pass isRejoinAnswerToAct.
    GameOverLayer* over = screen_.gameOverLayer();
    if (over->isVisible()) {
        // With the result on screen, "over" is no news; only the friend's absence still matters,
        // because it ends the rematch.
        if (numberOf(object) == kRejoinFriendGone) {
            over->setupGameAgainState(RematchState::FriendGone);
        }
        return;
    }
    // Either answer before a result shows: the fight ended unseen (a scene
    // made for the rejoin has no result to show).
    interruptToLobby(&QYAlertUtil::makeAlertOfFriendFightGameOver);
}

void GamePKScene::refreshUserNubiCountObserverFunc(engine::Ref*) {
    screen_.refreshNubiCount();
}

void GamePKScene::appDidEnterBackgroundObserverFunc(engine::Ref*) {
    // Not paused: the server's fight goes on.
    engine::log("GamePKScene  游戏进入后台  时间戳  = %ld",
                static_cast<long>(QYHelpTools::getCurrentTime()));
}

void GamePKScene::appWillEnterForegroundObserverFunc(engine::Ref*) {
    engine::log("GamePKScene  游戏恢复前台 ");
    screen_.onMainThread([this] {
        // Several quick returns to the foreground leave one pending check, 0.1 s after the last of
        // them.
        unschedule(kBackGameTimer);
        scheduleOnce(
            kBackGameTimer, [this](float) { backGameAfterForeground(); }, kBackGameDelay);
    });
}

void GamePKScene::backGameAfterForeground() {
    const bool connected = QYNetControl::isConnect();
    engine::log("是否连接   = %d", connected ? 1 : 0);
    // Without a connection nothing is sent, as a loss is handled by disConnectObserverFunc. With
    // the result showing there is no running fight to return to.
    if (connected && !screen_.gameOverLayer()->isVisible()) {
        QYNetControl::backGameAfterEnterforeground(QYPlayerData::roomIdOfPK.load());
    }
}
