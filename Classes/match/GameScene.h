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
// Threads. Everything runs on the main thread. The network observers are
// called on the receive thread: they touch nothing of the scene there, but
// post their work to the main thread guarded by the scene's lifetime token
// (engine::runOnMainThreadIfAlive), so a task queued just before the scene
// went away does nothing.
//
// Leaving. The scene replaces itself by a new lobby through a maker the
// shell installs (setupLobbySceneMaker); see docs/game.md.

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "board/BoardModel.h"
#include "board/BoardOwner.h"
#include "engine/core/LifetimeToken.h"
#include "engine/core/RefPtr.h"
#include "engine/net/HttpOwner.h"
#include "engine/scene/Scene.h"

namespace engine {
class Button;
class DrawNode;
class Node;
class Ref;
class Sprite;
class Text;
}  // namespace engine
class GameOverLayer;
class IconSprite;
class QYDrawNiangCardLayer;
class QYGameResultInfoModel;
class QYImageView;
class ReadyGameLayer;

class GameScene : public engine::Scene, public BoardOwner {
  public:
    /// Makes the lobby to return to: -1 the plain lobby, n ≥ 0 the lobby
    /// opening the card page on card index n. Null on failure.
    using LobbySceneMaker = std::function<engine::Scene*(int showCardIndex)>;

    static constexpr const char* kSystemAITimer = "schedule_systemAI";
    static constexpr float kSystemAIInterval = 0.6f;
    static constexpr int kPairCount = BoardModel::kCellCount / 2;

    /// `count` (at most 10) becomes the board's icon count.
    static GameScene* createWithIconCount(int count);

    /// Main thread, at start-up: how the scene builds the lobby it returns to.
    static void setupLobbySceneMaker(LobbySceneMaker maker);

    // --- the match ---
    void startGame();
    void pauseGame();
    void resumeGame();
    void restartGame();
    void GameOver();
    void showGameResult();
    void updateProgress();

    // --- board operations (the scene's side) ---
    void drawMap();
    void drawLine();
    void clearIcon(BoardVec2 p1, BoardVec2 p2, engine::DrawNode* drawNode);
    void refreshIconMap();

    // --- the simulated opponent ---
    void initSystemAIData();
    void updateGameSystemOperation(int n);

    // --- leaving and the result overlay's actions ---
    /// To the plain lobby.
    void leaveToLobby();
    /// To the lobby opening the card page on `showCardIndex` (−1: plain).
    void leaveToLobby(int showCardIndex);
    void followUser(int uid);
    void drawNiangCard();

    // --- observers (registered by registerNotification) ---
    void disConnectObserverFunc(engine::Ref* object);
    void getGameResultObserverFunc(engine::Ref* object);
    void getDrawNiangCardResultObserverFunc(engine::Ref* object);
    void refreshUserNubiCountObserverFunc(engine::Ref* object);
    void appDidEnterBackgroundObserverFunc(engine::Ref* object);
    void appWillEnterForegroundObserverFunc(engine::Ref* object);

    // --- for tests and tools ---
    BoardModel& getBoard() { return board_; }
    ReadyGameLayer* getReadyGameLayer() const { return readyGameLayer_; }
    GameOverLayer* getGameOverLayer() const { return gameOverLayer_; }
    QYDrawNiangCardLayer* getDrawNiangCardLayer() const { return drawNiangCardLayer_; }
    const std::vector<IconSprite*>& getIconSprites() const { return iconSprites_; }
    const std::vector<bool>& getSystemAIOperations() const { return systemAIOperations_; }
    int getSystemAIOperationIndex() const { return systemAIOperationIndex_; }
    engine::Sprite* getLeftProgressBar() const { return leftProgressBar_; }
    engine::Sprite* getRightProgressBar() const { return rightProgressBar_; }
    engine::Node* getLeftHeadNode() const { return leftHeadNode_; }
    engine::Node* getRightHeadNode() const { return rightHeadNode_; }
    engine::Button* getBackButton() const { return backButton_; }
    engine::Button* getSoundButton() const { return soundButton_; }
    bool isLeavingScene() const { return isLeavingScene_; }
    std::int64_t getEnterBackgroundTime() const { return enterBackgroundTime_; }
    const QYGameResultInfoModel* getGameResultInfo() const { return gameResultInfo_.get(); }

  protected:
    GameScene(int iconCount);
    ~GameScene() override;
    bool baseInit();
    bool initUI();
    void registerNotification();
    void initScheduler() {}

    // BoardOwner
    void boardTileSelected(int x, int y) override;
    void boardTileDeselected(int x, int y) override;
    void boardLinkFound() override;
    void boardRefreshAll() override;
    void boardGameOver() override;

  private:
    void initHeads();
    void buildOverlays();
    void makeHead(engine::Node* headNode, QYImageView*& image, const std::string& headUrl);
    void updateSoundButton();
    void startSystemAI();
    void systemAITick();
    /// Plays one plan entry; true when it was a clear.
    bool playSystemAIOperation();
    void gameAgainByPlayer();
    void scheduleAutoInvitation();
    void reconnectAfterForeground(std::int64_t missedTicks);
    /// Queues `work` for the main thread, to run only if the scene still lives.
    void onMainThread(std::function<void(GameScene&)> work);
    IconSprite* spriteAt(int x, int y) const;

    BoardModel board_;
    engine::Node* rootNode_ = nullptr;
    engine::Button* backButton_ = nullptr;
    engine::Button* soundButton_ = nullptr;
    engine::Sprite* leftProgressBar_ = nullptr;
    engine::Sprite* rightProgressBar_ = nullptr;
    engine::Node* leftHeadNode_ = nullptr;
    QYImageView* leftHeadImage_ = nullptr;
    engine::Node* rightHeadNode_ = nullptr;
    QYImageView* rightHeadImage_ = nullptr;
    engine::Text* leftNameText_ = nullptr;
    engine::Text* rightNameText_ = nullptr;
    engine::Text* leftLevelText_ = nullptr;
    engine::Text* rightLevelText_ = nullptr;
    ReadyGameLayer* readyGameLayer_ = nullptr;
    GameOverLayer* gameOverLayer_ = nullptr;
    QYDrawNiangCardLayer* drawNiangCardLayer_ = nullptr;
    bool isLeavingScene_ = false;
    std::int64_t enterBackgroundTime_ = 0;
    bool isEnterBackground_ = false;
    std::vector<IconSprite*> iconSprites_;
    std::vector<bool> systemAIOperations_;
    int systemAIOperationIndex_ = 0;
    engine::RefPtr<QYGameResultInfoModel> gameResultInfo_;
    engine::HttpOwner http_;
    // Last, so that it ends first: work queued for the main thread checks it.
    engine::LifetimeToken alive_;
};
