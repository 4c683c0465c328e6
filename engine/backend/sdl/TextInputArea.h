#pragma once
// TextInputArea: where the input method's candidate window opens for a
// focused text field. The field's area comes in frame pixels from the
// top-left (Director::convertDesignToFrame flips the design's y); SDL wants
// window points, also from the top-left, which differ from pixels on a
// high-density screen. Pure: the sizes come in as numbers.

#include "engine/backend/sdl/WindowPlacement.h"
#include "engine/math/Vec2.h"

namespace engine::sdl {

/// `area` in frame pixels; `pointsWide` and `pixelsWide` the window's width
/// in points and in drawable pixels.
ScreenRect textInputArea(const Rect& area, int pointsWide, int pixelsWide);

}  // namespace engine::sdl
