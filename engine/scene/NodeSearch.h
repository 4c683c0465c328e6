#pragma once
// Finding a node of a built screen by the name its layout gave it, at any
// depth (Node::getChildByName looks one level down). For code that acts on
// a screen from outside it: the keyboard, the built-in player, tests.
//
// Main thread only, like the nodes.

#include <string>

namespace engine {

class Node;

/// `root` itself or its first descendant named `name`, depth first; null
/// when there is none (or `root` is null).
Node* findNamed(Node* root, const std::string& name);
/// The same among the nodes that are visible, with every ancestor up to
/// `root`: a hidden node hides what it holds.
Node* findVisibleNamed(Node* root, const std::string& name);

}  // namespace engine
