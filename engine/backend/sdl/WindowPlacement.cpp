/*
 * Fits a remembered window rectangle to the present displays: clampToDisplays raises the size to
 * the minimum, has displayShowing pick a display, then shrinks the size to it and, if the position
 * was kept, moves the corner to suit.
 */
#include "engine/backend/sdl/WindowPlacement.h"

#include <algorithm>

namespace engine::sdl {
namespace {

// Length two spans share: 0 to 450 and 400 to 1000 give 50; spans that lie apart give 0, not a
// negative number.
int overlap(int a0, int a1, int b0, int b1) {
    return std::max(0, std::min(a1, b1) - std::max(a0, b0));
}

// The display that shows most of the window's top strip, if any shows enough.
const ScreenRect* displayShowing(const WindowPlacement& p,
                                 const std::vector<ScreenRect>& displays) {
    const ScreenRect* best = nullptr;
    int bestArea = 0;
    for (const ScreenRect& d : displays) {
        // Both coordinates must be set here; clampToDisplays checks that before calling.
        const int w = overlap(*p.x, *p.x + p.width, d.x, d.x + d.width);
        const int h = overlap(*p.y, *p.y + kMinVisible, d.y, d.y + d.height);
        if (w >= kMinVisible && h >= std::min(kMinVisible, p.height) && w * h > bestArea) {
            best = &d;
            bestArea = w * h;
        }
    }
    return best;
}

}  // namespace

WindowPlacement clampToDisplays(const WindowPlacement& wanted,
                                const std::vector<ScreenRect>& displays) {
    WindowPlacement p = wanted;
    p.width = std::max(p.width, kMinWindowWidth);
    p.height = std::max(p.height, kMinWindowHeight);
    if (displays.empty()) {
        return p;
    }
    const ScreenRect* on = nullptr;
    if (p.x && p.y) {
        on = displayShowing(p, displays);
    }
    if (on == nullptr) {
        p.x.reset();
        p.y.reset();
        on = &displays.front();
    }
    // The inner max keeps the upper bound from falling below the lower, which std::clamp forbids:
    // a display 200 wide gives the range 240 to 240.
    p.width = std::clamp(p.width, kMinWindowWidth, std::max(kMinWindowWidth, on->width));
    p.height = std::clamp(p.height, kMinWindowHeight, std::max(kMinWindowHeight, on->height));
    if (p.x && p.y) {
        // Shrinking may not push it off: keep it inside the display it is on.
        p.x = std::clamp(*p.x, on->x, std::max(on->x, on->x + on->width - p.width));
        p.y = std::clamp(*p.y, on->y, std::max(on->y, on->y + on->height - p.height));
    }
    return p;
}

}  // namespace engine::sdl
