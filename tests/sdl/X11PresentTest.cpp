// On a real X server (a private Xvfb) with Mesa's software GL the window is
// shown by copying the part of each frame that changed from its back
// buffer. What the X server shows for the window, read back from it, is
// each frame as drawn whole: after moves and a tile gone, with nothing
// changed, after the window's contents were lost (painted over, then
// exposed), and at a new size. Skipped where Xvfb is not installed.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

#include "PrivateXvfb.h"
#include "engine/backend/gl/GlFunctions.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/backend/sdl/SubBufferPresenter.h"
#include "engine/base/Director.h"
#include "engine/core/RefPtr.h"
#include "engine/image/Image.h"
#include "engine/image/Texture.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/Sprite.h"

// After the engine: Xlib defines None and others as macros.
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>
#include <X11/Xutil.h>

namespace {

using namespace engine;

constexpr int kSize = 128;
using Rgb = std::vector<std::uint32_t>;  // 0xRRGGBB, top row first

Texture* solid(int side, std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(side) * side * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = r;
        px[i + 1] = g;
        px[i + 2] = b;
        px[i + 3] = a;
    }
    Image image;
    image.initWithRgba(static_cast<std::uint32_t>(side), static_cast<std::uint32_t>(side),
                       std::move(px));
    return Texture::createWithImage(image);
}

Sprite* tile(Texture* texture, float x, float y) {
    Sprite* s = Sprite::createWithTexture(texture);
    s->setPosition(x, y);
    return s;
}

class X11PresentTest : public ::testing::Test {
  protected:
    void SetUp() override {
        if (server_.display().empty()) {
            GTEST_SKIP() << "no Xvfb here";
        }
        setenv("DISPLAY", server_.display().c_str(), 1);
        setenv("SDL_VIDEODRIVER", "x11", 1);
        setenv("LIBGL_ALWAYS_SOFTWARE", "1", 1);
        sdl::SdlWindowOptions options;
        options.width = kSize;
        options.height = kSize;
        options.vsync = false;
        options.resizable = true;
        window_ = sdl::SdlWindow::create(options);
        ASSERT_NE(window_, nullptr);
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        ASSERT_EQ(SDL_GetWindowWMInfo(SDL_GL_GetCurrentWindow(), &info), SDL_TRUE);
        sdlDisplay_ = info.info.x11.display;
        xid_ = info.info.x11.window;
        viewer_ = XOpenDisplay(server_.display().c_str());
        ASSERT_NE(viewer_, nullptr);
        Director& director = Director::getInstance();
        director.setDesignResolutionSize(kSize, kSize, ResolutionPolicy::ExactFit);
        window_->getRenderer().setClearColor({40, 40, 60, 255});
    }
    void TearDown() override {
        if (viewer_ != nullptr) {
            XCloseDisplay(viewer_);
        }
        window_.reset();
        Director::getInstance().reset();
    }

    /// One frame as the run loop makes it: drawn, then shown.
    void frame(Node* root) {
        RenderQueue queue;
        root->visit(queue, AffineTransform::identity(), 255);
        window_->getRenderer().draw(queue);
        window_->present();
        XSync(sdlDisplay_, False);
    }
    /// What the X server shows for the window.
    Rgb shown() {
        XImage* image = XGetImage(viewer_, xid_, 0, 0, static_cast<unsigned>(width_),
                                  static_cast<unsigned>(height_), AllPlanes, ZPixmap);
        Rgb out;
        if (image == nullptr) {
            ADD_FAILURE() << "the window cannot be read back";
            return out;
        }
        for (int y = 0; y < height_; ++y) {
            for (int x = 0; x < width_; ++x) {
                out.push_back(static_cast<std::uint32_t>(XGetPixel(image, x, y)) & 0xffffffu);
            }
        }
        XDestroyImage(image);
        return out;
    }
    /// The frame drawn whole (into the back buffer, read from there); the
    /// next frame is drawn whole and shown, as after any change of mode.
    Rgb drawnWhole(Node* root) {
        gl::GlRenderer& renderer = window_->getRenderer();
        renderer.setPartialRedraw(false);
        RenderQueue queue;
        root->visit(queue, AffineTransform::identity(), 255);
        renderer.draw(queue);
        std::vector<std::uint8_t> px(static_cast<std::size_t>(width_) * height_ * 4);
        gl::gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl::gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::gl().ReadPixels(0, 0, width_, height_, GL_RGBA, GL_UNSIGNED_BYTE, px.data());
        renderer.setPartialRedraw(true);
        Rgb out;
        for (int y = height_ - 1; y >= 0; --y) {  // GL's rows go up
            for (int x = 0; x < width_; ++x) {
                const std::uint8_t* p = &px[(static_cast<std::size_t>(y) * width_ + x) * 4];
                out.push_back((std::uint32_t{p[0]} << 16) | (std::uint32_t{p[1]} << 8) | p[2]);
            }
        }
        frame(root);
        return out;
    }
    /// Paints the window black from another client and has the X server
    /// tell the window it lost its contents; the window's events are read.
    void loseContents() {
        GC gc = XCreateGC(viewer_, xid_, 0, nullptr);
        XSetForeground(viewer_, gc, BlackPixel(viewer_, DefaultScreen(viewer_)));
        XFillRectangle(viewer_, xid_, gc, 0, 0, static_cast<unsigned>(width_),
                       static_cast<unsigned>(height_));
        XFreeGC(viewer_, gc);
        XClearArea(viewer_, xid_, 0, 0, static_cast<unsigned>(width_),
                   static_cast<unsigned>(height_), True);
        XSync(viewer_, False);
        // The expose was sent before this round trip ends, so it is read.
        XSync(sdlDisplay_, False);
        window_->pollEvents();
    }
    /// The window gets a new size, as when the player drags its border.
    void resize(int width, int height) {
        SDL_SetWindowSize(SDL_GL_GetCurrentWindow(), width, height);
        XSync(sdlDisplay_, False);
        window_->pollEvents();
        width_ = width;
        height_ = height;
    }

    sdltest::Xvfb server_;
    std::unique_ptr<sdl::SdlWindow> window_;
    Display* sdlDisplay_ = nullptr;
    Display* viewer_ = nullptr;
    ::Window xid_ = 0;
    int width_ = kSize;
    int height_ = kSize;
};

TEST_F(X11PresentTest, TheWindowShowsEachFrameWholeFromItsChangedParts) {
    ASSERT_TRUE(window_->copiesChangedPart()) << "software GL on X11 copies the changed part";
    RefPtr<Texture> red(solid(20, 220, 30, 30, 255));
    RefPtr<Texture> green(solid(20, 30, 200, 40, 160));
    RefPtr<Node> root(Node::create());
    Sprite* a = tile(red.get(), 30, 30);
    Sprite* b = tile(green.get(), 90, 80);
    root->addChild(a);
    root->addChild(b);
    root->addChild(tile(green.get(), 36, 34));  // half-transparent, over a

    struct Step {
        std::string name;
        std::function<void()> change;
    };
    const std::vector<Step> steps = {
        {"first frame", [] {}},
        {"a tile moves", [&] { a->setPosition(40, 26); }},
        {"another moves", [&] { b->setPosition(70, 100); }},
        {"a tile goes", [&] { b->removeFromParent(); }},
        {"nothing", [] {}},
        {"the window lost its contents", [&] { loseContents(); }},
        {"a new size", [&] { resize(kSize - 28, kSize + 20); }},
        {"a tile moves in it", [&] { a->setPosition(50, 60); }},
    };
    for (const Step& step : steps) {
        step.change();
        frame(root.get());
        const Rgb onScreen = shown();
        EXPECT_EQ(onScreen, drawnWhole(root.get())) << step.name;
    }
}

// A copy the X server refuses (a rectangle past the driver's buffer, as a
// size the driver has not taken yet would ask for) is reported, not left to
// Xlib's handler, which would end the program; the next copy works.
TEST_F(X11PresentTest, ARefusedCopyIsReportedAndTheProgramGoesOn) {
    std::string why;
    auto presenter = sdl::SubBufferPresenter::create(
        SDL_GL_GetCurrentWindow(), window_->getRenderer().describeRenderer(), why);
    ASSERT_NE(presenter, nullptr) << why;
    EXPECT_FALSE(presenter->present(0, 0, kSize + 64, kSize + 64));
    EXPECT_TRUE(presenter->present(0, 0, kSize, kSize));
    EXPECT_TRUE(presenter->present(0, 0, 0, 0)) << "nothing to show";
}

}  // namespace
