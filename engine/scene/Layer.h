#pragma once
// Layer: a full-screen container (content size = design resolution, anchor
// and position at the origin). Draws nothing itself; overlays derive from it.

#include "engine/scene/Node.h"

namespace engine {

class Layer : public Node {
  public:
    static Layer* create();

  protected:
    Layer() = default;
    bool init() override;
};

}  // namespace engine
