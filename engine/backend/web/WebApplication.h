#pragma once
// runApplication: the browser's loop around an engine::Application.
//
//   1. installs the services (Canvas 2D text, Web Audio sound, fetch() for
//      HTTP) and calls
//      applicationDidFinishLaunching(); the application's render view is
//      the page's canvas,
//   2. hands the frame loop to the browser (requestAnimationFrame): each
//      callback runs one Director::mainLoop, at the Director's animation
//      interval or the display's rate, whichever is slower,
//   3. maps the page being hidden / shown to the application's background
//      / foreground hooks,
//   4. when the Director ends, takes everything down in the desktop's
//      order (scene, textures and programs while the context lives) and
//      stops the loop.
//
// The function returns at once after starting the loop; the page keeps the
// program (and everything `app` refers to) alive. Main thread only.

#include <functional>
#include <string>

#include "engine/platform/Application.h"

namespace engine::web {

class WebWindow;

struct RunOptions {
    std::string canvas = "#canvas";
    /// Called after each frame (the page's player and screenshots).
    std::function<void()> afterFrame;
    /// Called once, after the loop has been taken down.
    std::function<void()> onEnd;
};

/// Starts `app`; false (logged) when launching fails or no canvas runs.
bool runApplication(Application& app, const RunOptions& options = {});

/// The canvas window of the running application (null outside it).
WebWindow* currentWindow();

}  // namespace engine::web
