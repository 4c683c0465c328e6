// The input method's window opens at the focused field: a field near the
// top of the window gets a rectangle near the top (the field's area is
// already y-down), scaled from pixels to points on a dense screen.
#include "engine/backend/sdl/TextInputArea.h"

#include <gtest/gtest.h>

namespace engine::sdl {
namespace {

struct Case {
    const char* name;
    Rect area;  // frame pixels, from the top-left
    int pointsWide;
    int pixelsWide;
    ScreenRect expected;
};

TEST(TextInputArea, TheFieldsRectangleInWindowPointsFromTheTop) {
    const Case cases[] = {
        {"near the top, one pixel a point", Rect(40, 90, 354, 60), 450, 450, {40, 90, 354, 60}},
        {"near the bottom", Rect(40, 700, 354, 60), 450, 450, {40, 700, 354, 60}},
        {"two pixels a point", Rect(80, 180, 708, 120), 450, 900, {40, 90, 354, 60}},
        {"no drawable size yet", Rect(10, 20, 30, 40), 450, 0, {10, 20, 30, 40}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(textInputArea(c.area, c.pointsWide, c.pixelsWide), c.expected);
    }
}

}  // namespace
}  // namespace engine::sdl
