// A window on an X server without a window manager (a private Xvfb): F11
// there is answered by nobody, so the window itself must take the display's
// size, and F11 again must give the old size back; its title reaches the X
// server as UTF-8. What the X server holds for the window is checked, not
// what SDL believes.
// Skipped where Xvfb is not installed.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <memory>
#include <string>

#include "PrivateXvfb.h"
#include "SdlEvents.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Director.h"

// After the engine: Xlib defines None and others as macros.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace {

using namespace engine;

struct Geometry {
    int width = 0;
    int height = 0;
};

class X11WindowTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (server_.display().empty()) {
            GTEST_SKIP() << "no Xvfb here";
        }
        setenv("DISPLAY", server_.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        sdl::SdlWindowOptions options;
        options.width = 300;
        options.height = 400;
        options.vsync = false;
        options.resizable = true;
        window_ = sdl::SdlWindow::create(options);
        ASSERT_NE(window_, nullptr);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &info), SDL_TRUE);
        xid_ = info.info.x11.window;
        viewer_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(viewer_, nullptr);
        pump();
    }
    void TearDown() override {
        if (viewer_ != nullptr) {
            XCloseDisplay(viewer_);
        }
        window_.reset();
        Director::getInstance().reset();
    }

    /// The run loop's event pump, a few rounds (the X server answers between).
    void pump() {
        for (int i = 0; i < 5; ++i) {
            window_->pollEvents();
            XSync(viewer_, False);
        }
    }
    // Through SDL's queue: the window's own key handling, without X's focus
    // and key-repeat guessing between two quick presses.
    void pressF11() {
        sdltest::pushKey(SDLK_F11);
        pump();
    }
    /// The window's size as the X server has it.
    Geometry shown() {
        ::Window root = 0;
        int x = 0, y = 0;
        unsigned width = 0, height = 0, border = 0, depth = 0;
        XGetGeometry(viewer_, xid_, &root, &x, &y, &width, &height, &border, &depth);
        return {static_cast<int>(width), static_cast<int>(height)};
    }

    sdltest::Xvfb server_;  // 640 × 900
    std::unique_ptr<sdl::SdlWindow> window_;
    Display* viewer_ = nullptr;
    unsigned long xid_ = 0;
};

TEST_F(X11WindowTest, F11SizesTheWindowToTheDisplayAndBack) {
    ASSERT_EQ(shown().width, 300);
    ASSERT_EQ(shown().height, 400);
    pressF11();
    EXPECT_TRUE(window_->isFullscreen());
    EXPECT_EQ(shown().width, 640);
    EXPECT_EQ(shown().height, 900);
    EXPECT_EQ(window_->getFrameSize().width, 640.0f);
    EXPECT_EQ(window_->getFrameSize().height, 900.0f);
    pressF11();
    EXPECT_FALSE(window_->isFullscreen());
    EXPECT_EQ(shown().width, 300);
    EXPECT_EQ(shown().height, 400);
    EXPECT_EQ(window_->getFrameSize().width, 300.0f);
}

// A title with Chinese in it reaches the window manager as UTF-8, in a
// process that never set a C library locale (as the game's).
TEST_F(X11WindowTest, TheTitleIsUtf8ForTheWindowManager) {
    const std::string title = "MivoGame — 小明 (uid 1)";
    window_->setTitle(title);
    pump();
    const Atom name = XInternAtom(viewer_, "_NET_WM_NAME", False);
    const Atom utf8 = XInternAtom(viewer_, "UTF8_STRING", False);
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    ASSERT_EQ(XGetWindowProperty(viewer_, xid_, name, 0, 256, False, utf8, &type, &format, &count,
                                 &after, &data),
              Success);
    ASSERT_NE(data, nullptr);
    EXPECT_EQ(type, utf8);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(data), count), title);
    XFree(data);
}

}  // namespace
