/*
 * Both finders share one recursive, depth-first search and differ only in whether hidden subtrees
 * are skipped.
 */
#include "engine/scene/NodeSearch.h"

#include "engine/scene/Node.h"

namespace engine {

namespace {

Node* search(Node* root, const std::string& name, bool visibleOnly) {
    if (root == nullptr || (visibleOnly && !root->isVisible())) {
        return nullptr;
    }
    if (root->getName() == name) {
        return root;
    }
    // Children come in drawing order, so among siblings sharing a name the lowest z-order wins.
    for (Node* child : root->getChildren()) {
        if (Node* found = search(child, name, visibleOnly)) {
            return found;
        }
    }
    return nullptr;
}

}  // namespace

Node* findNamed(Node* root, const std::string& name) {
    return search(root, name, false);
}

// Ancestors above `root` are not checked for visibility.
Node* findVisibleNamed(Node* root, const std::string& name) {
    return search(root, name, true);
}

}  // namespace engine
