#pragma once
// The draw commands a frame is made of. The scene graph writes them into a
// RenderQueue (one flat list per frame, in painter's order: later commands
// are drawn over earlier ones); a Renderer backend consumes the list.
//
// This is the whole contract between the engine and a renderer; the OpenGL
// backend batches consecutive commands that share texture, program, blend
// and clip state, and the headless backend records them for tests.
//
// Conventions every backend follows:
// - Positions are in design units, y up. A command carries its vertices in
//   the producing node's local space plus `transform` (local → world), so
//   the backend does the last multiplication (on the CPU or in a shader).
// - Colour: output = texel × vertex colour × `color` / 255 (per channel, alpha
//   included). `color.rgb` is the node's tint, `color.a` its displayed
//   opacity (its own opacity times the cascading ancestors'). Untextured
//   commands (texture null) use a white texel.
// - Texture rectangles are in texels of the picture, origin at the top-left
//   texel, y down (the order the pixels are stored in). A quad's local
//   top-left corner (rect.minX, rect.maxY) shows texel (textureRect.minX,
//   textureRect.minY).
// - Clipping: ClipBegin opens a clipping level; the commands up to the
//   matching ClipContent are the mask (they write the stencil only; when
//   `alphaThreshold` is below 1, only where the texel alpha is greater
//   than it; at 1, everywhere they draw; they are never seen themselves);
//   the commands up to the matching ClipEnd are drawn only inside the mask
//   (or only outside it when `inverted`). Levels nest; `clipDepth` says how
//   many levels enclose a command.
// - Pointers (texture, program, node) are valid until the frame's draw
//   returns; a renderer that keeps commands longer must hold references.

#include <cstdint>

#include "engine/math/Vec2.h"
#include "engine/render/AffineTransform.h"
#include "engine/render/Color.h"

namespace engine {

class Texture;
class GLProgram;
class Node;

enum class BlendFactor : std::uint8_t {
    Zero,
    One,
    SrcAlpha,
    OneMinusSrcAlpha,
    DstAlpha,
    OneMinusDstAlpha,
    SrcColor,
    OneMinusSrcColor,
    DstColor,
    OneMinusDstColor,
};

struct BlendFunc {
    BlendFactor src = BlendFactor::SrcAlpha;
    BlendFactor dst = BlendFactor::OneMinusSrcAlpha;

    /// Straight (not premultiplied) alpha: the engine's decoded pictures.
    static constexpr BlendFunc alpha() {
        return {BlendFactor::SrcAlpha, BlendFactor::OneMinusSrcAlpha};
    }
    static constexpr BlendFunc premultiplied() {
        return {BlendFactor::One, BlendFactor::OneMinusSrcAlpha};
    }
    static constexpr BlendFunc additive() { return {BlendFactor::SrcAlpha, BlendFactor::One}; }
    static constexpr BlendFunc opaque() { return {BlendFactor::One, BlendFactor::Zero}; }
    constexpr bool operator==(const BlendFunc&) const = default;
};

/// One vertex of a Triangles command (local space; texCoord 0–1, origin at
/// the picture's top-left).
struct Vertex {
    Vec2 position;
    Color4B color;
    Vec2 texCoord;
    constexpr bool operator==(const Vertex&) const = default;
};

enum class CommandType : std::uint8_t {
    Quad,         ///< one rectangle: rect, textureRect, texture, color
    Triangles,    ///< a triangle list: vertexCount / 3 triangles from the queue's vertices
    ClipBegin,    ///< opens a clipping level; the mask follows
    ClipContent,  ///< the mask of the innermost open level is complete
    ClipEnd,      ///< closes the innermost level
};

struct DrawCommand {
    CommandType type = CommandType::Quad;

    // --- Quad and Triangles ---
    const Texture* texture = nullptr;    ///< null: untextured
    const GLProgram* program = nullptr;  ///< never null for Quad and Triangles
    BlendFunc blend;
    AffineTransform transform;  ///< local → world (design units)
    Color4B color;              ///< tint and displayed opacity (see above)

    // --- Quad ---
    Rect rect;         ///< the quad in local space
    Rect textureRect;  ///< texels; ignored when texture is null

    // --- Triangles ---
    std::uint32_t firstVertex = 0;  ///< index into RenderQueue::vertices()
    std::uint32_t vertexCount = 0;  ///< a multiple of 3

    // --- ClipBegin ---
    float alphaThreshold = 1.0f;  ///< below 1: mask texels need a greater alpha to count
    bool inverted = false;        ///< draw the content outside the mask instead

    // --- every command ---
    bool mask = false;            ///< part of a clipping mask (never seen itself)
    std::uint16_t clipDepth = 0;  ///< enclosing clipping levels (ClipBegin: its own level)
    const Node* node = nullptr;   ///< the producing node (identity only)
    constexpr bool operator==(const DrawCommand&) const = default;
};

}  // namespace engine
