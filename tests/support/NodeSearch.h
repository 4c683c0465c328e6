#pragma once
// Finding a node of a built screen by the name its layout gave it, at any
// depth (the layout loader's own lookups go one level down).

#include <string>

#include "engine/scene/Node.h"

namespace mivo::test {

/// `root` itself or its first descendant named `name` (depth first); null
/// when there is none.
inline engine::Node* findNamed(engine::Node* root, const std::string& name) {
    if (root->getName() == name) {
        return root;
    }
    for (engine::Node* child : root->getChildren()) {
        if (engine::Node* found = findNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace mivo::test
