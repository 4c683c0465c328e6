#pragma once
// RenderQueue: the draw commands of one frame (see RenderCommand.h) and the
// vertices of its Triangles commands. The Director clears it, the running
// scene visits into it, the renderer draws it. Its vectors keep their
// capacity from frame to frame, so a steady-state frame allocates nothing.
// Main thread only.

#include <cstdint>
#include <vector>

#include "engine/render/RenderCommand.h"

namespace engine {

class RenderQueue {
  public:
    void clear();

    /// Appends a Quad or Triangles command; fills in `mask` and `clipDepth`
    /// from the clipping levels open at the moment.
    void add(DrawCommand command);
    /// Appends `count` vertices and returns the index of the first (for a
    /// Triangles command's firstVertex). The pointer from
    /// appendVertices is valid until the next append.
    std::uint32_t vertexCount() const { return static_cast<std::uint32_t>(vertices_.size()); }
    Vertex* appendVertices(std::uint32_t count);

    void beginClip(const Node* node, float alphaThreshold, bool inverted);
    void beginClipContent(const Node* node);
    void endClip(const Node* node);

    const std::vector<DrawCommand>& commands() const { return commands_; }
    const std::vector<Vertex>& vertices() const { return vertices_; }
    /// The same commands and vertices: the two frames draw the same picture.
    bool operator==(const RenderQueue& other) const {
        return commands_ == other.commands_ && vertices_ == other.vertices_;
    }
    /// Copies another queue, reusing this one's capacity.
    void assign(const RenderQueue& other);

  private:
    std::vector<DrawCommand> commands_;
    std::vector<Vertex> vertices_;
    // One entry per open clipping level: true while its mask is being drawn.
    std::vector<bool> clipStack_;
    int maskLevels_ = 0;
};

}  // namespace engine
