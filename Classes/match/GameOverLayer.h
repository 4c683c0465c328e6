#pragma once
// GameOverLayer: the result overlay at the end of a match — the win or fail
// sign, both players' heads and names, the local player's level, Nubi and
// experience bar, the experience and Nubi gained, and four controls (draw a
// card, follow the opponent, back to the lobby, play again).
//
// It decides nothing about the match: each control plays the click sound and
// calls the callback its scene installed (an unset one is skipped), and the
// scene drives the again button's state (RematchState: idle, waiting for the
// opponent, invited by the opponent, the opponent has left). When the
// entrance animation reaches its last frame, the show-complete callback runs.
//
// Main thread only.

#include <functional>

#include "match/RematchState.h"
#include "overlays/QYBaseLayer.h"

namespace engine {
class Button;
class Node;
class ProgressTimer;
class Sprite;
class Text;
class Timeline;
}  // namespace engine
class QYGameResultInfoModel;
class QYImageView;
class QYUserInfoModel;

class GameOverLayer : public QYBaseLayer {
  public:
    using Callback = std::function<void()>;
    using ConcernCallback = std::function<void(int uid)>;

    static GameOverLayer* create();

    /// Fills the overlay from the two records and the result (none retained),
    /// shows it (the entrance animation plays) and plays the win or fail sound.
    void showWithInfo(QYUserInfoModel* self, QYUserInfoModel* opponent,
                      QYGameResultInfoModel* result);
    /// Rewrites the Nubi label (after a card draw spent Nubi).
    void setupNubiCount(int count);
    /// Stores the flag; the follow button is enabled exactly when not followed.
    void setupConcernState(bool followed);
    /// Applies a state of the again button; the current state reloads nothing.
    void setupGameAgainState(RematchState state);
    RematchState getGameAgainBtnState() const { return gameAgainState_; }

    void setupDrawCardCallback(const Callback& callback) { drawCardCallback_ = callback; }
    void setupBackCallback(const Callback& callback) { backCallback_ = callback; }
    void setupGameAgainCallback(const Callback& callback) { gameAgainCallback_ = callback; }
    void setupGameOverShowCompleteCallback(const Callback& callback) {
        showCompleteCallback_ = callback;
    }
    /// Called with the uid of the opponent shown.
    void setupConcernCallback(const ConcernCallback& callback) { concernCallback_ = callback; }

    // --- for tests and the scenes ---
    int getOpponentUid() const { return opponentUid_; }
    bool isConcern() const { return concern_; }
    engine::Sprite* getResultSign() const { return resultSign_; }
    engine::Button* getDrawCardButton() const { return drawCardButton_; }
    engine::Button* getConcernButton() const { return concernButton_; }
    engine::Button* getBackButton() const { return backButton_; }
    engine::Button* getGameAgainButton() const { return gameAgainButton_; }
    engine::ProgressTimer* getExpBar() const { return expBar_; }
    engine::Text* getNubiText() const { return nubiText_; }
    engine::Text* getLevelText() const { return levelText_; }
    engine::Text* getAddExpText() const { return addExpText_; }
    engine::Text* getAddNubiText() const { return addNubiText_; }

  protected:
    GameOverLayer() = default;
    ~GameOverLayer() override;
    bool initUI();

    void layerWillAppear() override {}
    void layerDidAppear() override;
    void layerDidDisappear() override;

  private:
    void wireButtons(engine::Node* box);
    void click(const Callback& callback);

    engine::Node* root_ = nullptr;
    engine::Sprite* resultSign_ = nullptr;
    engine::Text* nameText_ = nullptr;
    engine::Text* levelText_ = nullptr;
    engine::Text* addExpText_ = nullptr;
    engine::Text* nubiText_ = nullptr;
    engine::Text* addNubiText_ = nullptr;
    engine::Text* opponentNameText_ = nullptr;
    engine::Button* drawCardButton_ = nullptr;
    engine::Button* concernButton_ = nullptr;
    engine::Button* backButton_ = nullptr;
    engine::Button* gameAgainButton_ = nullptr;
    QYImageView* headImage_ = nullptr;
    QYImageView* opponentHeadImage_ = nullptr;
    engine::ProgressTimer* expBar_ = nullptr;
    engine::Timeline* timeline_ = nullptr;
    int opponentUid_ = -1;
    bool concern_ = false;
    RematchState gameAgainState_ = RematchState::Idle;
    ConcernCallback concernCallback_;
    Callback drawCardCallback_;
    Callback backCallback_;
    Callback gameAgainCallback_;
    Callback showCompleteCallback_;
};
