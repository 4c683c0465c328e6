#pragma once
// GlBatcher: turns a frame's RenderQueue into draw batches and one vertex
// array. A batch is a run of commands with the same texture, program,
// blend and clip state, drawn with one glDrawArrays.
//
// Painter's order is kept where it matters: a command may join an earlier
// batch of its state only if it overlaps (world-space bounds) none of the
// commands drawn between that batch and itself. So a board of tiles in ten
// pictures, laid out without overlap, becomes ten batches instead of
// seventy, and anything stacked still draws in order. Clip commands are
// barriers: nothing moves across them.
//
// Pure CPU work (no GL calls), so it is tested and measured on its own.
// Main thread only.

#include <cstdint>
#include <functional>
#include <vector>

#include "engine/math/Vec2.h"
#include "engine/render/RenderCommand.h"

namespace engine {
class RenderQueue;
}

namespace engine::gl {

/// The renderer's vertex: position (clip space), colour, texture coordinate.
struct GlVertex {
    float x, y;
    std::uint8_t r, g, b, a;
    float u, v;
};
static_assert(sizeof(GlVertex) == 20);

/// What the renderer resolved a command's texture and program to.
struct GlDrawState {
    unsigned texture = 0;  ///< GL texture name (the white one for untextured)
    unsigned program = 0;  ///< GL program name (the standard one as fallback)
    float textureWidth = 1.0f;
    float textureHeight = 1.0f;
};

struct GlBatch {
    CommandType type = CommandType::Quad;  ///< Quad/Triangles: a draw; else the clip command
    unsigned texture = 0;
    unsigned program = 0;
    BlendFunc blend;
    bool mask = false;
    std::uint16_t clipDepth = 0;
    float alphaThreshold = 1.0f;  ///< of the open clip level (mask batches, ClipBegin)
    bool inverted = false;        ///< ClipBegin
    std::uint32_t firstVertex = 0;
    std::uint32_t vertexCount = 0;
};

class GlBatcher {
  public:
    using Resolver = std::function<GlDrawState(const DrawCommand& command)>;

    /// Commands a command may travel back over to find its batch; bounds
    /// the work on scenes with thousands of overlapping commands.
    static constexpr std::size_t kLookback = 256;

    /// `maskProgram` replaces the program of mask commands (they only write
    /// the stencil, through the alpha-threshold shader). Vertices come out
    /// in clip space for a view of `designSize` (0,0 bottom left), so a
    /// shader that passes a_position straight through draws right, and
    /// u_MVPMatrix is the identity.
    void build(const RenderQueue& queue, const Resolver& resolve, unsigned maskProgram,
               Size designSize);

    const std::vector<GlBatch>& batches() const { return batches_; }
    const std::vector<GlVertex>& vertices() const { return vertices_; }
    std::size_t drawBatchCount() const;

  private:
    struct Item {
        std::uint32_t command;
        Rect bounds;
        GlDrawState state;
    };
    bool sameState(const GlBatch& batch, const DrawCommand& c, const GlDrawState& s,
                   unsigned program, float threshold) const;
    void emit(const RenderQueue& queue, const Item& item);
    Vec2 clip(Vec2 design) const {
        return {design.x * toClipX_ - 1.0f, design.y * toClipY_ - 1.0f};
    }

    std::vector<GlBatch> batches_;
    std::vector<std::vector<Item>> items_;  // per batch; inner capacity kept across frames
    std::vector<GlVertex> vertices_;
    std::vector<float> thresholds_;  // open clip levels
    float toClipX_ = 1.0f;
    float toClipY_ = 1.0f;
};

}  // namespace engine::gl
