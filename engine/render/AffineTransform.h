#pragma once
// AffineTransform: the 2D transform of the scene graph (node to parent, node
// to world). Maps (x, y) to (a·x + c·y + tx, b·x + d·y + ty). A plain value;
// any thread.

#include <cmath>

#include "engine/math/Vec2.h"

namespace engine {

struct AffineTransform {
    float a = 1.0f, b = 0.0f, c = 0.0f, d = 1.0f;
    float tx = 0.0f, ty = 0.0f;

    static constexpr AffineTransform identity() { return {}; }
    static constexpr AffineTransform translation(float x, float y) {
        return {1.0f, 0.0f, 0.0f, 1.0f, x, y};
    }

    constexpr Vec2 apply(Vec2 p) const { return {a * p.x + c * p.y + tx, b * p.x + d * p.y + ty}; }

    /// `*this` applied after `inner`: (this · inner)(p) = this(inner(p)).
    constexpr AffineTransform operator*(const AffineTransform& inner) const {
        return {a * inner.a + c * inner.b,        b * inner.a + d * inner.b,
                a * inner.c + c * inner.d,        b * inner.c + d * inner.d,
                a * inner.tx + c * inner.ty + tx, b * inner.tx + d * inner.ty + ty};
    }

    /// The inverse; the identity when the transform is singular (a node
    /// scaled to 0 maps nothing back).
    AffineTransform inverse() const {
        float det = a * d - b * c;
        if (std::fabs(det) < 1e-12f) {
            return {};
        }
        float inv = 1.0f / det;
        return {
            d * inv, -b * inv, -c * inv, a * inv, (c * ty - d * tx) * inv, (b * tx - a * ty) * inv};
    }

    /// The axis-aligned bounds of `r` after the transform.
    Rect applyToRect(const Rect& r) const {
        Vec2 p0 = apply({r.minX(), r.minY()});
        Vec2 p1 = apply({r.maxX(), r.minY()});
        Vec2 p2 = apply({r.minX(), r.maxY()});
        Vec2 p3 = apply({r.maxX(), r.maxY()});
        float minX = std::fmin(std::fmin(p0.x, p1.x), std::fmin(p2.x, p3.x));
        float maxX = std::fmax(std::fmax(p0.x, p1.x), std::fmax(p2.x, p3.x));
        float minY = std::fmin(std::fmin(p0.y, p1.y), std::fmin(p2.y, p3.y));
        float maxY = std::fmax(std::fmax(p0.y, p1.y), std::fmax(p2.y, p3.y));
        return {minX, minY, maxX - minX, maxY - minY};
    }

    constexpr bool operator==(const AffineTransform&) const = default;
};

}  // namespace engine
