#pragma once
// GameScene: the scene of a random match. The local player plays the board;
// the opponent is simulated on the device from the plan the server's seven
// percentages set (one 0.6 s tick per entry). The scene shows both progress
// bars with the players' heads, names and levels, plays the ready-go
// overlay before play, reports the outcome to the server, shows the result
// overlay with its card draw, follow, rematch and back actions, and handles
// a lost connection and stays in the background.
//
// States: ready (overlay playing; the board is already touchable) →
// playing (startGame: music, opponent tick) → over (GameOver: board locked,
// result asked for) → result shown → ready again (restartGame) or left
// (leaveToLobby). Paused is a flag beside playing (background, lost
// connection); only the opponent honours it.
//
// What it shares with the friend fight (the board, bars, heads, overlays and
// their flows) is its MatchScreen; this class holds the random match's own
// parts: the simulated opponent, its rematch answers, follow, background.
//
// Threads. Everything runs on the main thread. The network observers are
// called on the receive thread: they touch nothing of the scene there, but
// post their work to the main thread guarded by the screen's lifetime token
// (MatchScreen::observeOnMainThread), so a task queued just before the scene
// went away does nothing.
//
// Leaving. The scene replaces itself by a new lobby through a maker the
// shell installs (setupLobbySceneMaker); see docs/game.md.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/net/HttpOwner.h"
#include "engine/scene/Scene.h"
#include "match/MatchScreen.h"

class GameScene : public engine::Scene, private MatchScreenOwner {
  public:
    using LobbySceneMaker = MatchScreen::LobbySceneMaker;

    static constexpr const char* kSystemAITimer = "schedule_systemAI";
    static constexpr float kSystemAIInterval = 0.6f;
    static constexpr int kPairCount = MatchScreen::kPairCount;

    /// `count` (at most 10) becomes the board's icon count.
    static GameScene* createWithIconCount(int count);

    /// Main thread, at start-up: how the scene builds the lobby it returns to
    /// (shared with the friend fight).
    static void setupLobbySceneMaker(LobbySceneMaker maker);

    // --- the match ---
    void startGame();
    void pauseGame();
    void resumeGame();
    void restartGame();
    void GameOver();
    void showGameResult() { screen_.showGameResult(); }
    void updateProgress() { screen_.updateProgress(); }

    // --- board operations (the screen's) ---
    void drawMap() { screen_.drawMap(); }
    void drawLine() { screen_.drawLine(); }
    void refreshIconMap() { screen_.refreshIconMap(); }

    // --- the simulated opponent ---
    void initSystemAIData();
    void updateGameSystemOperation(int n);

    // --- leaving and the result overlay's actions ---
    /// To the plain lobby.
    void leaveToLobby() { screen_.leaveToLobby(); }
    /// To the lobby opening the card page on `showCardIndex` (−1: plain).
    void leaveToLobby(int showCardIndex) { screen_.leaveToLobby(showCardIndex); }
    void followUser(int uid);
    void drawNiangCard() { screen_.drawNiangCard(); }

    // --- observers (registered by registerNotification) ---
    void disConnectObserverFunc(engine::Ref*);
    void getGameResultObserverFunc(engine::Ref* object);
    void getDrawNiangCardResultObserverFunc(engine::Ref* object);
    void refreshUserNubiCountObserverFunc(engine::Ref*);
    void appDidEnterBackgroundObserverFunc(engine::Ref*);
    void appWillEnterForegroundObserverFunc(engine::Ref*);

    // --- for tests and tools ---
    MatchScreen& getScreen() { return screen_; }
    BoardModel& getBoard() { return screen_.board(); }
    ReadyGameLayer* getReadyGameLayer() const { return screen_.readyGameLayer(); }
    GameOverLayer* getGameOverLayer() const { return screen_.gameOverLayer(); }
    QYDrawNiangCardLayer* getDrawNiangCardLayer() const { return screen_.drawNiangCardLayer(); }
    const std::vector<IconSprite*>& getIconSprites() const { return screen_.iconSprites(); }
    const std::vector<bool>& getSystemAIOperations() const { return systemAIOperations_; }
    int getSystemAIOperationIndex() const { return systemAIOperationIndex_; }
    engine::Sprite* getLeftProgressBar() const { return screen_.leftProgressBar(); }
    engine::Sprite* getRightProgressBar() const { return screen_.rightProgressBar(); }
    engine::Node* getLeftHeadNode() const { return screen_.leftHeadNode(); }
    engine::Node* getRightHeadNode() const { return screen_.rightHeadNode(); }
    engine::Button* getBackButton() const { return screen_.backButton(); }
    engine::Button* getSoundButton() const { return screen_.soundButton(); }
    bool isLeavingScene() const { return screen_.isLeavingScene(); }
    std::int64_t getEnterBackgroundTime() const { return enterBackgroundTime_; }
    const QYGameResultInfoModel* getGameResultInfo() const { return screen_.gameResultInfo(); }

  protected:
    explicit GameScene(int iconCount);
    ~GameScene() override;
    bool baseInit();
    bool initUI();
    void registerNotification();
    void initScheduler() {}

  private:
    // MatchScreenOwner
    void matchPairCleared() override;
    void matchBoardEmpty() override { GameOver(); }
    void matchExitConfirmed() override { leaveToLobby(); }
    void matchGameAgain() override { gameAgainByPlayer(); }
    void matchResultBack() override { leaveToLobby(); }
    void matchLookCard(int cardNumber) override { leaveToLobby(cardNumber - 1); }
    void matchResultShown() override { scheduleAutoInvitation(); }

    void startSystemAI();
    void systemAITick();
    /// Plays one plan entry; true when it was a clear.
    bool playSystemAIOperation();
    void gameAgainByPlayer();
    void scheduleAutoInvitation();
    void reconnectAfterForeground(std::int64_t missedTicks);

    std::int64_t enterBackgroundTime_ = 0;
    bool isEnterBackground_ = false;
    std::vector<bool> systemAIOperations_;
    int systemAIOperationIndex_ = 0;
    engine::HttpOwner http_;
    // Last: its lifetime token guards the work queued for the main thread.
    MatchScreen screen_;
};
