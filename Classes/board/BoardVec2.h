#pragma once
// BoardVec2: a 2D float vector. The board stores cell positions in it (always
// whole numbers, virtual border cells included) and returns scene positions in
// it. Map lookups truncate both coordinates to int.
//
// This stands in for a general engine vector type until the engine has one;
// it is deliberately a plain value type so that swapping it for an alias later
// changes no caller.

struct BoardVec2 {
    float x = 0.0f;
    float y = 0.0f;

    constexpr BoardVec2() = default;
    constexpr BoardVec2(float px, float py) : x(px), y(py) {}
    /// A cell position from integer coordinates.
    static constexpr BoardVec2 cell(int cx, int cy) {
        return BoardVec2(static_cast<float>(cx), static_cast<float>(cy));
    }

    /// Truncated coordinates, as every map lookup reads them.
    constexpr int ix() const { return static_cast<int>(x); }
    constexpr int iy() const { return static_cast<int>(y); }

    friend constexpr bool operator==(const BoardVec2& a, const BoardVec2& b) {
        return a.x == b.x && a.y == b.y;
    }
};
