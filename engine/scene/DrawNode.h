#pragma once
// DrawNode: immediate geometry kept until clear(): segments with a radius
// (a line 2·radius wide with round ends) and dots. Drawn as one Triangles
// command in the node's space. Main thread only.

#include <vector>

#include "engine/render/Color.h"
#include "engine/render/RenderCommand.h"
#include "engine/scene/Node.h"

namespace engine {

class DrawNode : public Node {
  public:
    struct Segment {
        Vec2 from;
        Vec2 to;
        float radius = 0.0f;
        Color4F color;
    };

    static DrawNode* create(float defaultLineWidth = 2.0f);

    void drawSegment(Vec2 from, Vec2 to, float radius, const Color4F& color);
    /// A filled circle.
    void drawDot(Vec2 centre, float radius, const Color4F& color);
    /// Drops everything drawn so far.
    void clear();

    float getLineWidth() const { return lineWidth_; }
    void setLineWidth(float width) {
        lineWidth_ = width;
        markDirty();
    }
    const std::vector<Segment>& getSegments() const { return segments_; }
    const std::vector<Vertex>& getVertices() const { return vertices_; }

    void setBlendFunc(BlendFunc blend) {
        blend_ = blend;
        markDirty();
    }

  protected:
    explicit DrawNode(float lineWidth) : lineWidth_(lineWidth) {}
    void draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) override;

  private:
    void addTriangle(Vec2 a, Vec2 b, Vec2 c, Color4B color);
    void addHalfDisc(Vec2 centre, Vec2 radiusVector, Color4B color);

    std::vector<Segment> segments_;
    std::vector<Vertex> vertices_;
    float lineWidth_;
    BlendFunc blend_ = BlendFunc::alpha();
};

}  // namespace engine
