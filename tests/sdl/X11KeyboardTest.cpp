// The desktop start on a real X server (a private Xvfb): without typed text
// the input method opens with the empty compose table and SDL's text input
// is off, and keys pressed on the window still reach the game's keyboard
// dispatcher; a window that takes typed text keeps both as they were. Each
// case runs the real run loop (runApplication) on the X11 driver and sends
// real X key events to its window. Skipped where Xvfb is not installed.

#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <cstdlib>
#include <ostream>
#include <string>
#include <vector>

#include "PrivateXvfb.h"
#include "X11Keys.h"
#include "engine/backend/sdl/ComposeTable.h"
#include "engine/backend/sdl/SdlApplication.h"
#include "engine/base/Director.h"
#include "engine/input/KeyEvent.h"

namespace {

using namespace engine;

constexpr unsigned long long kFrameLimit = 600;  // a lost key still ends the run
constexpr int kFramesBeforeKeys = 5;             // the window is mapped by then

/// Opens its window, presses Enter and M on it after a few frames and ends
/// once both arrived (or at the frame limit).
class KeysApp : public Application {
  public:
    KeysApp() = default;
    KeysApp(const KeysApp&) = delete;
    KeysApp& operator=(const KeysApp&) = delete;
    ~KeysApp() override {
        Director& director = Director::getInstance();
        director.removeFrameStage(stage_);
        director.getKeyboardDispatcher().removeListener(listener_);
    }

    bool applicationDidFinishLaunching() override {
        if (!createRenderView("x11 keys")) {
            return false;
        }
        Director& director = Director::getInstance();
        director.setDesignResolutionSize(720, 1280, ResolutionPolicy::NoBorder);
        director.setAnimationInterval(0.001);
        textInputActive = SDL_IsTextInputActive() == SDL_TRUE;
        const char* compose = std::getenv("XCOMPOSEFILE");
        composeFile = compose != nullptr ? compose : "(unset)";
        KeyboardDispatcher::Listener listener;
        listener.onKey = [this](const KeyEvent& event) {
            keys.push_back(event.key);
            return true;
        };
        listener_ = director.getKeyboardDispatcher().addListener(std::move(listener));
        stage_ = director.addFrameStage([this](float) {
            if (++frames == kFramesBeforeKeys) {
                for (const char* name : {"Return", "m"}) {
                    std::string error;
                    if (!sdltest::pressOnX11Window(SDL_GL_GetCurrentWindow(), name, error)) {
                        ADD_FAILURE() << error;
                    }
                }
            }
            if (keys.size() >= 2) {
                Director::getInstance().end();
            }
        });
        return true;
    }

    std::vector<Key> keys;
    bool textInputActive = true;
    std::string composeFile;
    int frames = 0;

  private:
    int stage_ = 0;
    int listener_ = 0;
};

struct KeysCase {
    const char* name;
    bool textInput;
    const char* composeFileSeen;  ///< XCOMPOSEFILE while the window runs
};

void PrintTo(const KeysCase& c, std::ostream* out) {
    *out << c.name;
}

class X11KeyboardTest : public ::testing::TestWithParam<KeysCase> {};

TEST_P(X11KeyboardTest, KeysReachTheGameAndTypedTextIsAsAsked) {
    const KeysCase& c = GetParam();
    sdltest::Xvfb server;
    if (server.display().empty()) {
        GTEST_SKIP() << "no Xvfb here";
    }
    // Before SDL starts, and before any thread of this process exists.
    setenv("DISPLAY", server.display().c_str(), 1);
    setenv("SDL_VIDEODRIVER", "x11", 1);
    unsetenv("XCOMPOSEFILE");

    KeysApp app;
    sdl::RunOptions options;
    options.window.vsync = false;
    options.window.textInput = c.textInput;
    options.installAudio = false;
    options.installText = false;
    options.installHttp = false;
    options.maxFrames = kFrameLimit;
    EXPECT_EQ(sdl::runApplication(app, options), 0);

    EXPECT_EQ(app.keys, (std::vector<Key>{Key::Enter, Key::M})) << "frames run: " << app.frames;
    EXPECT_EQ(app.textInputActive, c.textInput);
    EXPECT_EQ(app.composeFile, c.composeFileSeen);
    unsetenv("XCOMPOSEFILE");
}

INSTANTIATE_TEST_SUITE_P(Start, X11KeyboardTest,
                         ::testing::Values(KeysCase{"NoTypedText", false, sdl::kEmptyComposeFile},
                                           KeysCase{"TypedText", true, "(unset)"}),
                         [](const ::testing::TestParamInfo<KeysCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
