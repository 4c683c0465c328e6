/*
 * Turns each shape into coloured triangles when it is added and keeps them in vertices_, so draw()
 * only copies them into the queue and adds one command. Positions are in the node's own space and
 * the transform and opacity travel with the command, so moving or fading the node needs no new
 * geometry. Segments are also kept as given in segments_, while dots leave only triangles.
 */
#include "engine/scene/DrawNode.h"

#include <cmath>
#include <numbers>

#include "engine/render/RenderQueue.h"

namespace engine {
namespace {
constexpr int kCapSlices = 8;  // triangles per round end
}

DrawNode* DrawNode::create(float defaultLineWidth) {
    auto* node = new DrawNode(defaultLineWidth);
    return autoreleased(node, node->init());
}

void DrawNode::addTriangle(Vec2 a, Vec2 b, Vec2 c, Color4B color) {
    markDirty();
    vertices_.push_back(Vertex{a, color, Vec2()});
    vertices_.push_back(Vertex{b, color, Vec2()});
    vertices_.push_back(Vertex{c, color, Vec2()});
}

// Half a disc on the side `radiusVector` points to, as a fan of slices.
void DrawNode::addHalfDisc(Vec2 centre, Vec2 r, Color4B color) {
    markDirty();
    Vec2 side(r.y, -r.x);  // r turned a quarter clockwise
    const float step = static_cast<float>(std::numbers::pi) / kCapSlices;
    Vec2 prev = centre + side;
    for (int i = 1; i <= kCapSlices; ++i) {
        float angle = step * static_cast<float>(i);
        // The angle runs from 0 to pi, from side through r to -side: with r = (0, 5) the rim goes
        // from (5, 0) over (0, 5) at i = 4 to (-5, 0) at i = 8.
        Vec2 next = centre + side * std::cos(angle) + r * std::sin(angle);
        addTriangle(centre, prev, next, color);
        prev = next;
    }
}

void DrawNode::drawSegment(Vec2 from, Vec2 to, float radius, const Color4F& color) {
    // Recorded before the radius test, so a segment of zero width is still listed by getSegments()
    // though it adds no triangles.
    segments_.push_back(Segment{from, to, radius, color});
    if (radius <= 0.0f) {
        return;
    }
    Color4B c = color.toColor4B();
    Vec2 d = to - from;
    float length = d.length();
    // A zero length has no direction and would divide by zero below; two half discs make a dot
    // instead.
    if (length <= 0.0f) {
        addHalfDisc(from, Vec2(0, radius), c);
        addHalfDisc(from, Vec2(0, -radius), c);
        return;
    }
    Vec2 n = Vec2(-d.y, d.x) * (radius / length);  // left of the direction
    addTriangle(from + n, from - n, to - n, c);
    addTriangle(from + n, to - n, to + n, c);
    Vec2 along = d * (radius / length);
    addHalfDisc(to, along, c);
    addHalfDisc(from, along * -1.0f, c);
}

void DrawNode::drawDot(Vec2 centre, float radius, const Color4F& color) {
    Color4B c = color.toColor4B();
    addHalfDisc(centre, Vec2(0, radius), c);
    addHalfDisc(centre, Vec2(0, -radius), c);
}

void DrawNode::clear() {
    markDirty();
    segments_.clear();
    vertices_.clear();
}

void DrawNode::draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) {
    if (vertices_.empty()) {
        return;
    }
    auto count = static_cast<std::uint32_t>(vertices_.size());
    // Read before appending, so it is the index of this node's first vertex.
    std::uint32_t first = queue.vertexCount();
    Vertex* out = queue.appendVertices(count);
    for (std::uint32_t i = 0; i < count; ++i) {
        out[i] = vertices_[i];
    }
    DrawCommand c;
    c.type = CommandType::Triangles;
    c.program = effectiveProgram();
    c.blend = blend_;
    c.transform = transform;
    Color3B tint = getColor();
    c.color = Color4B{tint.r, tint.g, tint.b, opacity};
    c.firstVertex = first;
    c.vertexCount = count;
    c.node = this;
    queue.add(c);
}

}  // namespace engine
