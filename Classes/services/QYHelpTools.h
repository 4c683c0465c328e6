#pragma once
// QYHelpTools: the wall-clock reading the scenes use to measure a stay in
// the background, and the grey look of offline friends.
//
// Threads: main thread (the shader calls need the thread of the GL context;
// getCurrentTime is safe anywhere, but the game calls it there too).

#include <cstdint>

namespace engine {
class Node;
}

class QYHelpTools {
  public:
    QYHelpTools() = delete;

    /// Whole seconds since the Unix epoch (sub-seconds dropped), from the
    /// engine's wall clock (a test may install its own).
    static std::int64_t getCurrentTime();

    /// Draws `node` (not its children) with a fresh grey program built from
    /// "file/gray.vsh" and "file/gray.fsh". A null node is ignored; when the
    /// program cannot be built the node keeps its look and a line is logged.
    static void setupNodeGray(engine::Node* node);
    /// Draws `node` with the engine's standard sprite program again; a null
    /// node is ignored.
    static void removeNodeGray(engine::Node* node);
};
