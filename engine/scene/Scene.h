#pragma once
// Scene: the root of a node tree that the Director runs.

#include "engine/scene/Node.h"

namespace engine {

class Scene : public Node {
public:
    static Scene* create();

protected:
    Scene() = default;
};

}  // namespace engine
