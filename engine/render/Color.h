#pragma once
// Colours: Color3B (a node's tint, 0–255 per channel), Color4B (a vertex
// colour with alpha) and Color4F (0–1 floats, as draw nodes take them).
// Plain values; any thread.

#include <algorithm>
#include <cstdint>

namespace engine {

struct Color3B {
    std::uint8_t r = 255, g = 255, b = 255;

    static constexpr Color3B white() { return {255, 255, 255}; }
    static constexpr Color3B black() { return {0, 0, 0}; }
    constexpr bool operator==(const Color3B&) const = default;
};

struct Color4B {
    std::uint8_t r = 255, g = 255, b = 255, a = 255;

    constexpr bool operator==(const Color4B&) const = default;
};

struct Color4F {
    float r = 1.0f, g = 1.0f, b = 1.0f, a = 1.0f;

    constexpr bool operator==(const Color4F&) const = default;
    /// Rounds each channel (clamped to 0–1) to 0–255.
    constexpr Color4B toColor4B() const {
        auto byte = [](float v) {
            // Non-negative after the clamp, so adding 0.5 rounds; std::lround is not constexpr.
            // NOLINTNEXTLINE(bugprone-incorrect-roundings)
            return static_cast<std::uint8_t>(std::clamp(v, 0.0f, 1.0f) * 255.0f + 0.5f);
        };
        return {byte(r), byte(g), byte(b), byte(a)};
    }
};

}  // namespace engine
