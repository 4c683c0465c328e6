/*
 * Draws the part of a held sprite that a percentage selects, either as one quad cut to a rectangle
 * or as a fan of triangles around the midpoint. The setters clamp their input and ask for a
 * redraw, and the geometry is computed anew from the stored values at each draw. draw checks for a
 * sprite, a positive percentage and a non-empty size before it branches; drawBar, drawRadial and
 * baseCommand depend on those checks, since they use the sprite and divide by the size without
 * testing again.
 */
#include "engine/scene/ProgressTimer.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <numbers>

#include "engine/render/GLProgramCache.h"
#include "engine/render/RenderQueue.h"

namespace engine {
namespace {
constexpr float kTwoPi = 2.0f * static_cast<float>(std::numbers::pi);

// Multiplies two 0–255 values as fractions, rounded to nearest: 128 and 128 give (16384 + 127) /
// 255 = 64, and 255 leaves the other value unchanged.
std::uint8_t times(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((static_cast<unsigned>(a) * b + 127u) / 255u);
}

// Clockwise angle from twelve o'clock of the direction d, in [0, 2π).
float clockAngle(Vec2 d) {
    // x is passed before y so that zero points up and angles grow clockwise: (1, 0) gives π/2,
    // while (-1, 0) gives -π/2, which becomes 3π/2.
    float a = std::atan2(d.x, d.y);
    return a < 0.0f ? a + kTwoPi : a;
}
}  // namespace

ProgressTimer* ProgressTimer::create(Sprite* sprite) {
    if (sprite == nullptr) {
        return nullptr;
    }
    auto* timer = new ProgressTimer();
    bool ok = timer->init();
    timer->setAnchorPoint(Vec2(0.5f, 0.5f));
    timer->setSprite(sprite);
    return autoreleased(timer, ok);
}

void ProgressTimer::setPercentage(float percentage) {
    markDirty();
    percentage_ = std::clamp(percentage, 0.0f, 100.0f);
}

void ProgressTimer::setMidpoint(Vec2 m) {
    markDirty();
    midpoint_ = Vec2(std::clamp(m.x, 0.0f, 1.0f), std::clamp(m.y, 0.0f, 1.0f));
}

void ProgressTimer::setBarChangeRate(Vec2 r) {
    markDirty();
    changeRate_ = Vec2(std::clamp(r.x, 0.0f, 1.0f), std::clamp(r.y, 0.0f, 1.0f));
}

void ProgressTimer::setSprite(Sprite* sprite) {
    markDirty();
    sprite_.reset(sprite);
    // The size is taken over at this moment; resizing the sprite later does not resize the timer.
    setContentSize(sprite != nullptr ? sprite->getContentSize() : Size());
}

Rect ProgressTimer::getBarRect() const {
    const float alpha = percentage_ / 100.0f;
    float lo[2];
    float hi[2];
    const float mid[2] = {midpoint_.x, midpoint_.y};
    const float rate[2] = {changeRate_.x, changeRate_.y};
    for (int axis = 0; axis < 2; ++axis) {
        // The shown extent along an axis; centred on the midpoint and
        // pushed back inside 0–1 when it sticks out.
        float extent = (1.0f - rate[axis]) + alpha * rate[axis];
        lo[axis] = mid[axis] - extent / 2.0f;
        hi[axis] = mid[axis] + extent / 2.0f;
        if (lo[axis] < 0.0f) {
            hi[axis] -= lo[axis];
            lo[axis] = 0.0f;
        }
        if (hi[axis] > 1.0f) {
            // The extent is at most 1, so the shifted range fits; the max only absorbs rounding.
            lo[axis] = std::max(0.0f, lo[axis] - (hi[axis] - 1.0f));
            hi[axis] = 1.0f;
        }
    }
    Size size = getContentSize();
    return Rect(lo[0] * size.width, lo[1] * size.height, (hi[0] - lo[0]) * size.width,
                (hi[1] - lo[1]) * size.height);
}

// The caller still has to set the type and the geometry. A program set on the timer wins over the
// sprite's, and the standard one comes last.
DrawCommand ProgressTimer::baseCommand(const AffineTransform& transform,
                                       std::uint8_t opacity) const {
    DrawCommand c;
    c.texture = sprite_->getTexture();
    c.program = getGLProgram() != nullptr            ? getGLProgram()
                : sprite_->getGLProgram() != nullptr ? sprite_->getGLProgram()
                                                     : effectiveProgram();
    c.blend = sprite_->getBlendFunc();
    c.transform = transform;
    Color3B tint = sprite_->getColor();
    // The sprite is not a child, so the cascade does not reach it and its own opacity is
    // multiplied in here.
    c.color = Color4B{tint.r, tint.g, tint.b, times(opacity, sprite_->getOpacity())};
    // PictureScales looks for running actions from this node upwards, so the producer is the
    // timer, which is in the tree.
    c.node = this;
    return c;
}

void ProgressTimer::draw(RenderQueue& queue, const AffineTransform& transform,
                         std::uint8_t opacity) {
    // At 0 % nothing is drawn, even for a bar whose change rates of 0 would make getBarRect return
    // the whole area.
    if (!sprite_ || percentage_ <= 0.0f) {
        return;
    }
    Size size = getContentSize();
    if (size.width <= 0.0f || size.height <= 0.0f) {
        return;
    }
    if (type_ == Type::Bar) {
        drawBar(queue, transform, opacity);
    } else {
        drawRadial(queue, transform, opacity);
    }
}

void ProgressTimer::drawBar(RenderQueue& queue, const AffineTransform& transform,
                            std::uint8_t opacity) {
    Rect shown = getBarRect();
    if (shown.size.width <= 0.0f || shown.size.height <= 0.0f) {
        return;
    }
    Size size = getContentSize();
    const Rect& tex = sprite_->getTextureRect();
    // Fractions of the content size select the same fractions of the texture rectangle. If only
    // the bottom quarter is shown, vTop is 0.75 and vBottom 1, which picks the last quarter of the
    // texel rows.
    float u0 = shown.minX() / size.width;
    float u1 = shown.maxX() / size.width;
    float vTop = 1.0f - shown.maxY() / size.height;  // texels run downwards
    float vBottom = 1.0f - shown.minY() / size.height;
    DrawCommand c = baseCommand(transform, opacity);
    c.type = CommandType::Quad;
    c.rect = shown;
    c.textureRect = Rect(tex.minX() + u0 * tex.size.width, tex.minY() + vTop * tex.size.height,
                         (u1 - u0) * tex.size.width, (vBottom - vTop) * tex.size.height);
    queue.add(c);
}

void ProgressTimer::drawRadial(RenderQueue& queue, const AffineTransform& transform,
                               std::uint8_t opacity) {
    Size size = getContentSize();
    const Vec2 centre(midpoint_.x * size.width, midpoint_.y * size.height);
    const float sweep = kTwoPi * percentage_ / 100.0f;

    // Where the ray from the centre at `angle` leaves the rectangle.
    auto edgePoint = [&](float angle) {
        // Sine for x and cosine for y match clockAngle's clockwise angle. The nearest side ahead
        // gives the smallest t; the thresholds skip sides almost parallel to the ray. With the
        // midpoint on an edge and the ray pointing outwards, t is 0 and the triangle there has no
        // area.
        Vec2 d(std::sin(angle), std::cos(angle));
        float t = 1e30f;
        if (d.x > 1e-6f) {
            t = std::min(t, (size.width - centre.x) / d.x);
        }
        if (d.x < -1e-6f) {
            t = std::min(t, -centre.x / d.x);
        }
        if (d.y > 1e-6f) {
            t = std::min(t, (size.height - centre.y) / d.y);
        }
        if (d.y < -1e-6f) {
            t = std::min(t, -centre.y / d.y);
        }
        return centre + d * t;
    };

    // The outline: the start, the corners passed (in clockwise order), the end.
    std::array<Vec2, 6> outline;
    // Six places suffice: the start, at most four corners and the end.
    std::size_t n = 0;
    outline[n++] = edgePoint(0.0f);
    std::array<std::pair<float, Vec2>, 4> corners = {{
        {clockAngle(Vec2(size.width, size.height) - centre), Vec2(size.width, size.height)},
        {clockAngle(Vec2(size.width, 0) - centre), Vec2(size.width, 0)},
        {clockAngle(Vec2(0, 0) - centre), Vec2(0, 0)},
        {clockAngle(Vec2(0, size.height) - centre), Vec2(0, size.height)},
    }};
    // The corners' angles depend on the midpoint, so their order has to be computed. For a square
    // with a centred midpoint at 50 %, the corners at π/4 and 3π/4 are passed, giving four outline
    // points and three triangles.
    std::sort(corners.begin(), corners.end(),
              [](const auto& a, const auto& b) { return a.first < b.first; });
    for (const auto& corner : corners) {
        // Both comparisons are strict because a corner exactly at the start or the end of the
        // sweep is already supplied by edgePoint.
        if (corner.first > 0.0f && corner.first < sweep) {
            outline[n++] = corner.second;
        }
    }
    outline[n++] = edgePoint(sweep);

    DrawCommand c = baseCommand(transform, opacity);
    const Rect& tex = sprite_->getTextureRect();
    const Texture* texture = sprite_->getTexture();
    // Texture coordinates are fractions of the whole picture, not of the sprite's rectangle, hence
    // the division by the picture's size in texels. y is flipped because texels run downwards.
    auto vertex = [&](Vec2 p) {
        Vertex v;
        v.position = p;
        if (texture != nullptr) {
            float texelX = tex.minX() + p.x / size.width * tex.size.width;
            float texelY = tex.minY() + (1.0f - p.y / size.height) * tex.size.height;
            v.texCoord = Vec2(texelX / static_cast<float>(texture->getPixelsWide()),
                              texelY / static_cast<float>(texture->getPixelsHigh()));
        }
        return v;
    };
    // Read before appending, since this count is the index of the first vertex about to be added.
    std::uint32_t first = queue.vertexCount();
    auto triangles = static_cast<std::uint32_t>(n - 1);
    Vertex* out = queue.appendVertices(triangles * 3);
    for (std::uint32_t i = 0; i < triangles; ++i) {
        out[i * 3] = vertex(centre);
        out[i * 3 + 1] = vertex(outline[i]);
        out[i * 3 + 2] = vertex(outline[i + 1]);
    }
    c.type = CommandType::Triangles;
    c.firstVertex = first;
    c.vertexCount = triangles * 3;
    queue.add(c);
}

}  // namespace engine
