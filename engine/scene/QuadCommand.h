#pragma once
// quadCommand: the start of the Quad command a node paints a picture with
// (see RenderCommand.h). Sprites, image views and buttons differ only in
// which part of which picture they stretch over which rectangle; the rest
// (tint, displayed opacity, program, blend, transform, producer) is this.

#include <cstdint>

#include "engine/render/AffineTransform.h"
#include "engine/render/RenderCommand.h"

namespace engine {

class GLProgram;
class Node;
class Texture;

/// A Quad command of `node` showing `texture` with `program` and `blend`,
/// in the node's tint at the displayed `opacity`, placed by `transform`. The
/// caller fills in `rect` and `textureRect`. Main thread (during a visit).
DrawCommand quadCommand(const Node& node, const GLProgram* program, const Texture* texture,
                        BlendFunc blend, const AffineTransform& transform, std::uint8_t opacity);

}  // namespace engine
