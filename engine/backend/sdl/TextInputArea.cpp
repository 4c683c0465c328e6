/*
 * Turns a frame-pixel rectangle into window points, using the ratio of the widths for both axes.
 */
#include "engine/backend/sdl/TextInputArea.h"

namespace engine::sdl {

ScreenRect textInputArea(const Rect& area, int pointsWide, int pixelsWide) {
    // 450 points over 900 pixels gives 0.5; zero pixels leaves sizes unscaled.
    const float scale =
        pixelsWide > 0 ? static_cast<float>(pointsWide) / static_cast<float>(pixelsWide) : 1.0f;
    ScreenRect rect;
    rect.x = static_cast<int>(area.minX() * scale);
    rect.y = static_cast<int>(area.minY() * scale);
    rect.width = static_cast<int>(area.size.width * scale);
    rect.height = static_cast<int>(area.size.height * scale);
    return rect;
}

}  // namespace engine::sdl
