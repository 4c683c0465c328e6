/*
 * Collects the parts of a quad draw that do not depend on its rectangles; alpha comes from the
 * argument alone, so the node's own opacity is not multiplied in again.
 */
#include "engine/scene/QuadCommand.h"

#include "engine/scene/Node.h"

namespace engine {

DrawCommand quadCommand(const Node& node, const GLProgram* program, const Texture* texture,
                        BlendFunc blend, const AffineTransform& transform, std::uint8_t opacity) {
    DrawCommand c;
    c.type = CommandType::Quad;
    c.texture = texture;
    c.program = program;
    c.blend = blend;
    c.transform = transform;
    Color3B tint = node.getColor();
    c.color = Color4B{tint.r, tint.g, tint.b, opacity};
    c.node = &node;
    return c;
}

}  // namespace engine
