// A remembered window placement put back onto the displays there are now,
// and the window opened from it: size, fullscreen and a forced 2x drawable.

#include <gtest/gtest.h>

#include <vector>

#include "engine/backend/sdl/SdlWindow.h"
#include "engine/backend/sdl/WindowPlacement.h"
#include "engine/base/Director.h"

namespace {

using engine::sdl::clampToDisplays;
using engine::sdl::ScreenRect;
using engine::sdl::WindowPlacement;

// Expected and wanted placements with an explicit position, windowed unless the caller sets
// fullscreen.
WindowPlacement at(int x, int y, int w, int h) {
    WindowPlacement p;
    p.x = x;
    p.y = y;
    p.width = w;
    p.height = h;
    return p;
}

// Leaves x and y at the defaults of WindowPlacement. Cases expecting this check that
// clampToDisplays gives the position up for those defaults, not that it works out centred
// coordinates.
WindowPlacement centred(int w, int h) {
    WindowPlacement p;
    p.width = w;
    p.height = h;
    return p;
}

TEST(WindowPlacementTest, ARememberedPlacementLandsOnADisplayThatExists) {
    // The second display begins at x = 1920, so a window at x = 2000 lies 80 pixels into it; on
    // the laptop, 1366 wide, the same position is off the screen.
    const std::vector<ScreenRect> two = {{0, 0, 1920, 1080}, {1920, 0, 1280, 1024}};
    const std::vector<ScreenRect> laptop = {{0, 0, 1366, 740}};
    struct Case {
        const char* what;
        WindowPlacement wanted;
        std::vector<ScreenRect> displays;
        WindowPlacement expected;
    };
    // On the laptop, x = 1366 - 64 = 1302 leaves 64 pixels showing, which is enough, and the
    // window is pulled in to 1366 - 450 = 916. At 1303 only 63 show and the position is dropped. A
    // height of 800 is cut to 740, which leaves y = 0 as the only fit.
    const Case cases[] = {
        {"kept as it is", at(100, 50, 450, 800), two, at(100, 50, 450, 800)},
        {"on the second display", at(2000, 100, 450, 800), two, at(2000, 100, 450, 800)},
        {"that display is gone: centred on the first", at(2000, 100, 450, 800), laptop,
         centred(450, 740)},
        {"taller than the screen: shrunk and pulled in", at(10, 10, 450, 800), laptop,
         at(10, 0, 450, 740)},
        {"only the title strip showing is enough", at(1366 - 64, 0, 450, 700), laptop,
         at(1366 - 450, 0, 450, 700)},
        {"one pixel less is not", at(1366 - 63, 0, 450, 700), laptop, centred(450, 700)},
        {"above the screen", at(100, -500, 450, 400), laptop, centred(450, 400)},
        {"a broken size: the minimum", at(5, 5, 3, -20), laptop,
         at(5, 5, engine::sdl::kMinWindowWidth, engine::sdl::kMinWindowHeight)},
        {"no displays known: size only",
         at(-9999, 0, 10, 900),
         {},
         at(-9999, 0, engine::sdl::kMinWindowWidth, 900)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(clampToDisplays(c.wanted, c.displays), c.expected);
    }
    // This position is lost on the laptop, yet the fullscreen flag has to survive.
    WindowPlacement full = at(2000, 100, 450, 800);
    full.fullscreen = true;
    EXPECT_TRUE(clampToDisplays(full, laptop).fullscreen);
}

// The frame is counted in pixels and the placement in window units: 450 × 800 at a scale of 2
// gives a 900 × 1600 frame, while the placement stays 450 × 800. Saving the frame size instead
// would double the window each time it was reopened.
TEST(WindowPlacementTest, AForcedTwoTimesDrawableDoublesTheFrameNotThePlacement) {
    engine::Director::getInstance().reset();
    engine::sdl::SdlWindowOptions options;
    options.hidden = true;
    options.vsync = false;
    options.pixelScale = 2;
    auto window = engine::sdl::SdlWindow::create(options);
    ASSERT_NE(window, nullptr);
    EXPECT_EQ(window->getFrameSize(), engine::Size(900, 1600));
    EXPECT_EQ(engine::Director::getInstance().getFrameSize(), engine::Size(900, 1600));
    const WindowPlacement p = window->placement();
    EXPECT_EQ(p.width, 450);
    EXPECT_EQ(p.height, 800);
    EXPECT_FALSE(p.fullscreen);
    window->setFullscreen(true);
    EXPECT_TRUE(window->placement().fullscreen);
    EXPECT_EQ(window->placement().width, 450) << "the size to come back to";
    window.reset();
    engine::Director::getInstance().reset();
}

}  // namespace
