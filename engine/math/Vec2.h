/*
 * Plain value types for positions, extents and rectangles, with the arithmetic and tests that go
 * with them. A Rect is kept as an origin and a size, and its far edges are computed on request.
 * Default construction gives zeros throughout.
 */
#pragma once
// Small value types of the engine's 2D space: Vec2, Size, Rect. Design units,
// y pointing up, origin at the bottom left.

#include <cmath>

namespace engine {

struct Vec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr Vec2() = default;
    constexpr Vec2(float x_, float y_) : x(x_), y(y_) {}

    constexpr Vec2 operator+(Vec2 o) const { return {x + o.x, y + o.y}; }
    constexpr Vec2 operator-(Vec2 o) const { return {x - o.x, y - o.y}; }
    constexpr Vec2 operator*(float s) const { return {x * s, y * s}; }
    constexpr Vec2 operator/(float s) const { return {x / s, y / s}; }
    constexpr Vec2& operator+=(Vec2 o) {
        x += o.x;
        y += o.y;
        return *this;
    }
    constexpr Vec2& operator-=(Vec2 o) {
        x -= o.x;
        y -= o.y;
        return *this;
    }
    // Compares the floats exactly, with no tolerance, so results of arithmetic that differ by
    // rounding are unequal.
    constexpr bool operator==(const Vec2&) const = default;
    float length() const { return std::sqrt(x * x + y * y); }
    float distance(Vec2 o) const { return (*this - o).length(); }
};

struct Size {
    float width = 0.0f;
    float height = 0.0f;

    constexpr Size() = default;
    constexpr Size(float w, float h) : width(w), height(h) {}
    constexpr bool operator==(const Size&) const = default;
};

struct Rect {
    Vec2 origin;
    Size size;

    constexpr Rect() = default;
    constexpr Rect(float x, float y, float w, float h) : origin(x, y), size(w, h) {}
    constexpr bool operator==(const Rect&) const = default;

    constexpr float minX() const { return origin.x; }
    constexpr float minY() const { return origin.y; }
    constexpr float maxX() const { return origin.x + size.width; }
    constexpr float maxY() const { return origin.y + size.height; }
    /// Edges included on the low side, excluded on the high side.
    constexpr bool containsPoint(Vec2 p) const {
        // A Rect(0, 0, 10, 10) holds x = 0 but not x = 10, so of two rectangles sharing an edge
        // only one claims a point on it. A zero width or height contains nothing.
        return p.x >= minX() && p.x < maxX() && p.y >= minY() && p.y < maxY();
    }
    // Both sides must be zero: a 10 by 0 rectangle is not zero, and the origin plays no part.
    constexpr bool isZero() const { return size.width == 0.0f && size.height == 0.0f; }
};

}  // namespace engine
