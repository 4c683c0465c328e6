#pragma once
// LayoutLoader: turns a layout document (csbFile/*.csb: our own JSON
// format, written down in docs/layout-format.md) into a fresh node tree, and
// the same file's animations into a Timeline.
//
// Every load builds new objects: loading a file twice gives two independent
// trees and timelines. A file that is missing, too large, not JSON, of an
// unknown format or version, or that has a node of an unknown kind or a
// value of the wrong type or range gets exactly one log line naming the
// file and the node (by name, or by its path when it has none), and a null
// result; nothing is thrown. A missing picture is logged the same way but
// only leaves that node without its picture.
//
// Bounds: at most kMaxBytes of text, kMaxDepth levels of nodes, kMaxNodes
// nodes and kMaxKeys timeline keys per file.
//
// Lookups: findChild(parent, name) gives the direct child by name (a
// scroll view's inner container included) and logs when it is missing or
// of another kind than asked for.
//
// Main thread only (it creates nodes and textures).

#include <cstddef>
#include <string>
#include <type_traits>

#include "engine/layout/Timeline.h"
#include "engine/layout/TimelineData.h"
#include "engine/scene/Node.h"

namespace engine {

class Button;
class ImageView;
class Layer;
class ListView;
class ScrollView;
class Sprite;
class Text;
class Widget;

class LayoutLoader {
  public:
    static constexpr std::size_t kMaxBytes = 2u * 1024u * 1024u;
    static constexpr int kMaxDepth = 48;
    static constexpr std::size_t kMaxNodes = 20000;
    static constexpr std::size_t kMaxKeys = 200000;

    /// The file's node tree (autoreleased root), or null (one log line).
    static Node* createNode(const std::string& fileName);
    /// The file's animations (autoreleased), or null (one log line).
    static Timeline* createTimeline(const std::string& fileName);

    /// The same from text in memory; `fileName` names it in log lines.
    static Node* createNodeFromText(const std::string& text, const std::string& fileName);
    static Timeline* createTimelineFromText(const std::string& text, const std::string& fileName);

    /// The direct child of `parent` named `name` (for a ScrollView or a
    /// ListView: in its inner container first). Null, with a log line, when
    /// `parent` is null or has no such child.
    static Node* findChild(Node* parent, const std::string& name);
    /// `findChild(findChild(root, parentName), name)`.
    static Node* findChild(Node* root, const std::string& parentName, const std::string& name);
    /// As findChild, and of kind T; a child of another kind is logged and null.
    template <typename T>
    static T* findChild(Node* parent, const std::string& name) {
        Node* node = findChild(parent, name);
        if (node == nullptr) {
            return nullptr;
        }
        T* typed = dynamic_cast<T*>(node);
        if (typed == nullptr) {
            logWrongKind(parent, name, node, kindName<T>());
        }
        return typed;
    }

    /// The layout kind of a node ("Button", "Sprite" …; "Node" for others).
    static const char* kindOf(const Node* node);
    template <typename T>
    static const char* kindName() {
        return "another kind";
    }

  private:
    static void logWrongKind(Node* parent, const std::string& name, const Node* node,
                             const char* expected);
};

template <>
inline const char* LayoutLoader::kindName<Node>() {
    return "Node";
}
template <>
inline const char* LayoutLoader::kindName<Layer>() {
    return "Layer";
}
template <>
inline const char* LayoutLoader::kindName<Sprite>() {
    return "Sprite";
}
template <>
inline const char* LayoutLoader::kindName<Widget>() {
    return "widget";
}
template <>
inline const char* LayoutLoader::kindName<ImageView>() {
    return "ImageView";
}
template <>
inline const char* LayoutLoader::kindName<Button>() {
    return "Button";
}
template <>
inline const char* LayoutLoader::kindName<Text>() {
    return "Text";
}
template <>
inline const char* LayoutLoader::kindName<ListView>() {
    return "ListView";
}
template <>
inline const char* LayoutLoader::kindName<ScrollView>() {
    return "ScrollView";
}

}  // namespace engine
