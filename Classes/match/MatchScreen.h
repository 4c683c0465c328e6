#pragma once
// MatchScreen: the match screen that both match scenes own — the board and
// its tiles, the link line, both progress bars with the players' heads,
// names and levels, the back and sound buttons, and the ready-go, result and
// card-draw overlays with the flows they share (the ready-go run, showing a
// result, drawing a card, leaving for the lobby). The scene that owns it
// keeps only what differs between a random match and a friend fight, and
// hears about the screen's events through MatchScreenOwner.
//
// Ownership: a member of its scene, built with it; every node it makes is a
// child of that scene, so the scene's tree owns them. It must be the scene's
// last member: its lifetime token then ends first, and work queued for the
// main thread (onMainThread, observeOnMainThread) never runs on a scene that
// is being destroyed.
//
// Threads: main thread only, except that observeOnMainThread's callbacks
// may be called on any thread (they only queue work).

#include <functional>
#include <string>
#include <vector>

#include "board/BoardModel.h"
#include "board/BoardOwner.h"
#include "engine/core/LifetimeToken.h"
#include "engine/core/RefPtr.h"

namespace engine {
class Button;
class DrawNode;
class Node;
class Ref;
class Scene;
class Sprite;
class Text;
}  // namespace engine
class GameOverLayer;
class IconSprite;
class QYDrawNiangCardLayer;
class QYGameResultInfoModel;
class QYImageView;
class ReadyGameLayer;

/// The events of the screen that the two scenes answer differently.
class MatchScreenOwner {
  public:
    /// A linked pair is about to leave the board.
    virtual void matchPairCleared() = 0;
    /// The local board holds no tile any more.
    virtual void matchBoardEmpty() = 0;
    /// The back button's exit alert was confirmed.
    virtual void matchExitConfirmed() = 0;
    /// The result's again button was pressed.
    virtual void matchGameAgain() = 0;
    /// The result's back button was pressed.
    virtual void matchResultBack() = 0;
    /// The drawn card's look button was pressed on card `cardNumber` (1-based).
    virtual void matchLookCard(int cardNumber) = 0;
    /// The result overlay finished its entrance.
    virtual void matchResultShown() = 0;

  protected:
    ~MatchScreenOwner() = default;
};

class MatchScreen final : public BoardOwner {
  public:
    /// Makes the lobby to return to: -1 the plain lobby, n ≥ 0 the lobby
    /// opening the card page on card index n. Null on failure.
    using LobbySceneMaker = std::function<engine::Scene*(int showCardIndex)>;
    using Callback = std::function<void()>;

    static constexpr int kPairCount = BoardModel::kCellCount / 2;
    static constexpr int kPlainLobby = -1;
    static constexpr int kCardCount = 10;

    /// Main thread, at start-up: how a match builds the lobby it returns to.
    static void setupLobbySceneMaker(LobbySceneMaker maker);

    MatchScreen(engine::Scene& scene, MatchScreenOwner& owner, int iconCount);
    ~MatchScreen() override;
    MatchScreen(const MatchScreen&) = delete;
    MatchScreen& operator=(const MatchScreen&) = delete;

    /// Builds the screen into the scene; false when the layout lacks a node
    /// or an overlay could not be made.
    bool initUI();

    /// Whether touches ("Location point …") and every kind of link are
    /// logged (the friend fight's log); off at creation.
    void setupLogsTouchesAndLinks(bool on);

    // --- the board ---
    /// A fresh deal without a dead board; the tiles follow (drawn once,
    /// then changed in place).
    void dealBoard();
    void drawMap();
    void drawLine();
    void clearIcon(BoardVec2 p1, BoardVec2 p2, engine::DrawNode* drawNode);
    void refreshIconMap();
    void updateProgress();

    // --- the flows ---
    /// Shows the ready-go overlay and runs it without a condition.
    void playReadyGo(const Callback& done);
    /// Shows the ready-go overlay and runs its three-step form.
    void playReadyGo(const Callback& progressDone, const std::function<bool()>& condition,
                     const Callback& done);
    /// Ends a ready-go run early (the match starts without it); its `done`
    /// never comes.
    void cutReadyGo();
    /// Marks the match started and starts its music; false (and nothing
    /// done) when it had started already.
    bool startMatch();
    /// Copies the result fields of `object` (a QYGameResultInfoModel) into
    /// the scene's result and shows it; nothing for another object.
    void showResultFrom(engine::Ref* object);
    void showGameResult();
    /// Shows the card drawn (`object`, a QYDrawCardResultInfoModel).
    void showDrawCardResult(engine::Ref* object);
    void refreshNubiCount();
    /// Asks for a card when the user has the Nubi, else says why not.
    void drawNiangCard();
    /// Replaces the scene by a lobby (−1 plain, n ≥ 0 opening card n's
    /// page). A second call within a second of the first does nothing.
    void leaveToLobby(int showCardIndex = kPlainLobby);

    // --- work for the main thread ---
    /// Any thread: queues `work` to run on the main thread while the scene lives.
    void onMainThread(Callback work) const;
    /// An observer callback that runs `work` on the main thread while the
    /// scene lives, keeping the posted object until then.
    std::function<void(engine::Ref*)> observeOnMainThread(
        std::function<void(engine::Ref*)> work) const;

    // --- parts, for the scenes, tests and tools ---
    BoardModel& board() { return board_; }
    const BoardModel& board() const { return board_; }
    ReadyGameLayer* readyGameLayer() const { return readyGameLayer_; }
    GameOverLayer* gameOverLayer() const { return gameOverLayer_; }
    QYDrawNiangCardLayer* drawNiangCardLayer() const { return drawNiangCardLayer_; }
    const std::vector<IconSprite*>& iconSprites() const { return iconSprites_; }
    engine::Sprite* leftProgressBar() const { return leftProgressBar_; }
    engine::Sprite* rightProgressBar() const { return rightProgressBar_; }
    engine::Node* leftHeadNode() const { return leftHeadNode_; }
    engine::Node* rightHeadNode() const { return rightHeadNode_; }
    engine::Button* backButton() const { return backButton_; }
    engine::Button* soundButton() const { return soundButton_; }
    bool isLeavingScene() const { return isLeavingScene_; }
    QYGameResultInfoModel* gameResultInfo() const { return gameResultInfo_.get(); }

    // BoardOwner
    void boardTileSelected(int x, int y) override;
    void boardTileDeselected(int x, int y) override;
    void boardLinkFound() override;
    void boardRefreshAll() override;
    void boardGameOver() override;

  private:
    bool findNodes();
    void installButtons();
    void installTouches();
    void initHeads();
    void buildOverlays();
    void updateSoundButton();
    IconSprite* spriteAt(int x, int y) const;

    engine::Scene& scene_;
    MatchScreenOwner& owner_;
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
    bool logsTouches_ = false;
    std::vector<IconSprite*> iconSprites_;
    engine::RefPtr<QYGameResultInfoModel> gameResultInfo_;
    // Last, so that it ends first: work queued for the main thread checks it.
    engine::LifetimeToken alive_;
};
