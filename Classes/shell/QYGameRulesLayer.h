#pragma once
// QYGameRulesLayer: the lobby's rules overlay. All its content (texts and
// pictures) is in its layout, "csbFile/GameRulesLayer.csb"; the code only
// wires "btn_back", which hides the overlay again. Main thread only.

#include "overlays/QYBaseLayer.h"

namespace engine {
class Node;
}

class QYGameRulesLayer : public QYBaseLayer {
  public:
    /// The overlay under deferred release, or null when it cannot be built.
    static QYGameRulesLayer* create();

  protected:
    QYGameRulesLayer() = default;
    bool init() override;
    bool initUI();

  private:
    engine::Node* rootNode = nullptr;  // owned by the node tree
};
