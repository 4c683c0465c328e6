#pragma once
// Finding a node of a built screen by the name its layout gave it, at any
// depth (the layout loader's own lookups go one level down), and where it
// is for a touch.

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

/// The middle of `node`'s content, in world (design) coordinates: where a
/// finger taps it.
inline engine::Vec2 centre(engine::Node* node) {
    engine::Size size = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
}

}  // namespace mivo::test
