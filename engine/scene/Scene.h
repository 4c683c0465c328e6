#pragma once
// Scene: the root of a node tree that the Director runs. Its content size is
// the design resolution.

#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
  public:
    static Scene* create();

  protected:
    Scene() = default;
    bool init() override;
};

}  // namespace engine
