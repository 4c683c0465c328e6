#pragma once
// GamePKScene: the scene of a friend fight. Two real players play at once on
// boards of their own; every own clear goes to the server, which relays both
// counts (polled every 0.2 s into the bars), ends the fight and decides its
// result. The start waits for the server ("<#GAME_START#>") at 80 % of the
// ready-go bar; rematches are negotiated with the friend through the server;
// a lost connection first tries once to rejoin the room, on the configured
// server address.
//
// What it shares with the random match (the board, bars, heads, buttons and
// the ready-go, result, card-draw and leaving flows) is its MatchScreen;
// this class holds only the fight's own rules.
//
// States: waiting (ready overlay held at 80 %) → playing (count poll) → own
// board empty (locked; waiting for the server) → result shown (poll
// stopped; the friend's presence checked each second) → restart on the
// server's ready-start, or leaving. An interruption (the friend quit, the
// room timed out, the connection could not be rejoined, a rejoin answered
// "over") shows an alert and leaves for the lobby within 3.5 s.
//
// Made for a rejoin (createForRejoin: a program started again while its
// fight went on, as a reloaded page), the scene is the first one: it logs in
// and asks back into the room before anything the lobby would ask (the
// server takes a lobby request as leaving the fight), then says ready as at
// a start and waits for the server's start; the fight then goes on from the
// server's counts, the board dealt afresh less the pairs already cleared.
//
// Threads. Everything runs on the main thread. The network's notifications
// come on the receive thread; there only a filter of the player data runs
// (the friend's uid, the room), and the observer is queued for the main
// thread behind the screen's lifetime token, watched from registration on:
// nothing of the scene is read on that thread, so a post racing the scene's
// destruction is harmless. The ready overlay's condition runs on its polling
// thread and reads one atomic flag.

#include <optional>
#include <vector>

#include "engine/scene/Scene.h"
#include "match/FightRejoin.h"
#include "match/MatchScreen.h"

namespace engine {
class Ref;
}  // namespace engine
class QYGameResultInfoModel;

class GamePKScene : public engine::Scene, private MatchScreenOwner {
  public:
    static constexpr const char* kCountPollTimer = "DF_SCHEDULE_PK_game";
    static constexpr float kCountPollInterval = 0.2f;
    static constexpr const char* kFriendOnlineTimer = "DF_SCHEDULE_PK_checkFriendOnLine";
    static constexpr float kFriendOnlineInterval = 1.0f;
    static constexpr const char* kLeaveDelayTimer = "DF_SCHEDULT_PK_Friend_Leaved_Delay";
    static constexpr float kLeaveDelay = 3.5f;
    static constexpr const char* kBackGameTimer = "DF_SCHEDULE_PK_backGame";
    static constexpr float kBackGameDelay = 0.1f;

    /// `count` (at most 10) becomes the board's icon count; the lobby passes
    /// QYPlayerData::difficultyLevel.
    static GamePKScene* createWithIconCount(int count);
    /// The fight of `note` taken up again by a program that started anew;
    /// the player's and the friend's data come from the note.
    static GamePKScene* createForRejoin(const FightRejoin& note);

    /// What a program started again now would need to rejoin this fight:
    /// only while it runs (not after its result, an interruption or the
    /// exit).
    std::optional<FightRejoin> rejoinNote() const;

    // --- the match ---
    void startGame();
    void restartGame();
    void GameOver();
    void showGameResult();
    void updateProgress() { screen_.updateProgress(); }

    // --- observers (registered by registerNotification; main thread) ---
    // The result, the card drawn and the Nubi, as in a random match.
    void getGameResultObserverFunc(engine::Ref* object);
    void getDrawNiangCardResultObserverFunc(engine::Ref* object);
    void refreshUserNubiCountObserverFunc(engine::Ref*);
    // The friend's rematch moves, after a result (uid texts).
    void receiveFriendInvitationOfGameAgainObserverFunc(engine::Ref* object);
    void receiveFriendLeaveAfterGameOverObserverFunc(engine::Ref* object);
    void receiveGameAgainReadyStartOverObserverFunc(engine::Ref* object);
    // Interruptions and the connection (the rejoin's code, the room's id).
    void receiveFriendLeaveInTheGameObserverFunc(engine::Ref*);
    void receiveFriendFightGameReconnectResultObserverFunc(engine::Ref* object);
    void disConnectObserverFunc(engine::Ref*);
    void receiveFightRoomTimeOutObserverFunc(engine::Ref* object);
    // The application's stays in the background do not pause the fight.
    void appDidEnterBackgroundObserverFunc(engine::Ref*);
    void appWillEnterForegroundObserverFunc(engine::Ref*);

    // --- for tests and tools ---
    BoardModel& getBoard() { return screen_.board(); }
    MatchScreen& getScreen() { return screen_; }
    const MatchScreen& getScreen() const { return screen_; }
    bool getIsAllowReconnect() const { return isAllowReconnect_; }
    bool getIsShowedLeaveAlert() const { return isShowedLeaveAlert_; }
    const QYGameResultInfoModel* getGameResultInfo() const { return screen_.gameResultInfo(); }

  protected:
    explicit GamePKScene(int iconCount);
    ~GamePKScene() override;
    bool baseInit();
    bool initUI();

  private:
    void registerNotification();
    void initScheduler() {}

    // MatchScreenOwner
    void matchPairCleared() override;
    void matchBoardEmpty() override { GameOver(); }
    void matchExitConfirmed() override;
    void matchGameAgain() override;
    void matchResultBack() override;
    void matchLookCard(int cardNumber) override;
    void matchResultShown() override;

    // Filters of the server's notifications, on the posting thread.
    static bool isFromFriend(engine::Ref* object);
    static bool noteFriendLeftInTheGame(engine::Ref* object);
    static bool isRejoinAnswerToAct(engine::Ref* object);
    static bool isTimeOutOfThisRoom(engine::Ref* object);

    void playReadyGo();
    void pollCounts();
    void checkFriendOnline();
    /// The friend's uid, the uid of QYPlayerData::opponentInfo.
    static int friendUid();
    /// Shows an interruption alert whose confirm leaves for the lobby, and
    /// leaves anyway after kLeaveDelay.
    void interruptToLobby(void (*makeAlert)(engine::Node*, const MatchScreen::Callback&));
    void backGameAfterForeground();

    /// The rejoin of a scene made for it: login, "<#RECONNECT_PK#>", the
    /// friend list for the friend's presence.
    void askBackIntoTheRoom();

    bool isAllowReconnect_ = true;
    bool isRejoin_ = false;
    bool isLeaving_ = false;
    bool isShowedLeaveAlert_ = false;
    // Last: its lifetime token guards the work queued for the main thread.
    MatchScreen screen_;
};
