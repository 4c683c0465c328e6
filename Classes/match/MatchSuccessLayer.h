#pragma once
// MatchSuccessLayer: the lobby's overlay announcing a random match — both
// players' round head pictures and names side by side, and the
// match-success sound. The lobby fills it (setupMatchUserInfos), shows it
// (showLayerWithMatchSuccess) and schedules the move into the match itself;
// the overlay waits for nothing. Hiding it puts the default head back on
// both sides, so a later match never shows the previous opponent's face.
//
// Main thread only.

#include <functional>

#include "overlays/QYBaseLayer.h"

namespace engine {
class Node;
class Text;
}  // namespace engine
class QYImageView;
class QYUserInfoModel;

class MatchSuccessLayer : public QYBaseLayer {
  public:
    /// The overlay under deferred release, or null when it cannot be built.
    static MatchSuccessLayer* create();

    /// Both records must be valid; neither is retained.
    void setupMatchUserInfos(QYUserInfoModel* self, QYUserInfoModel* opponent);
    /// Plays the match-success sound, shows the overlay, then calls
    /// `callback` (when set) at once.
    void showLayerWithMatchSuccess(const std::function<void()>& callback);

  protected:
    MatchSuccessLayer() = default;
    ~MatchSuccessLayer() override;
    bool init() override;
    bool initUI();

    void layerWillAppear() override;
    void layerDidDisappear() override;

  private:
    static QYImageView* makeMaskedHead(engine::Node* anchor);

    // All owned by the node tree.
    engine::Node* rootNode = nullptr;
    engine::Node* headNode1 = nullptr;
    engine::Node* headNode2 = nullptr;
    QYImageView* headImage1 = nullptr;
    QYImageView* headImage2 = nullptr;
    engine::Text* nameText1 = nullptr;
    engine::Text* nameText2 = nullptr;
};
