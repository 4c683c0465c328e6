#pragma once
// runApplication: the desktop's main loop around an engine::Application.
//
//   1. starts SDL, asks the application for its context attributes,
//   2. calls applicationDidFinishLaunching(); the application creates its
//      window with createRenderView(title) (or one is made with
//      options.window.title afterwards),
//   3. installs the services: the GL renderer, SDL_ttf text, SDL_mixer
//      sound, the libcurl HTTP client (each optional, see RunOptions),
//   4. runs frames at the Director's animation interval (vsync where the
//      display has it) until the window closes or Director::end(),
//   5. maps minimise / restore (and focus, when configured) to the
//      application's background / foreground hooks; while in the
//      background the Director's loop is stopped and no frame runs,
//   6. shuts down in an order that never calls into a destroyed object:
//      pending HTTP requests are cancelled (their callbacks never run), the
//      scene, textures and programs go while the GL context still exists,
//      then sound, text, window and SDL.
//
// Screenshot mode (options.screenshotPath): the window is hidden, the clock
// is a manual one stepped by the animation interval (no waiting), and after
// options.screenshotAfterSeconds of game time the frame is saved as a PNG
// at the design resolution; then the program ends. The result is the exit
// code: 0 saved, 1 not.
//
// Main thread only (the thread that calls it becomes the main thread).

#include <functional>
#include <string>

#include "engine/backend/sdl/SdlWindow.h"
#include "engine/platform/Application.h"

namespace engine::sdl {

struct RunOptions {
    SdlWindowOptions window;  ///< title used only if the application made no view
    bool installAudio = true;
    bool installText = true;
    bool installHttp = true;
    std::string screenshotPath;
    double screenshotAfterSeconds = 1.0;
    /// Ends after this many frames (0: no limit); for smoke runs.
    unsigned long long maxFrames = 0;
    /// Told where the window was, just before it closes (to remember it).
    std::function<void(const WindowPlacement&)> windowClosing;
};

/// Runs `app` until it ends; returns the process exit code. Unless the
/// window takes typed text (`window.textInput`) the input method starts
/// without a compose table (ComposeTable.h): call it before starting threads.
int runApplication(Application& app, const RunOptions& options = {});

/// The window of the running application (null outside runApplication).
SdlWindow* currentWindow();

/// Saves the next drawn frame as a PNG at the design resolution. False when
/// no window runs. The result is logged when the frame is drawn.
bool requestScreenshot(const std::string& path);

}  // namespace engine::sdl
