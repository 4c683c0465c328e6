#pragma once
// What a backend provides. The engine core never includes a backend; a
// backend (engine/backend/<name>/) implements these seams and installs them:
//
// 1. Window (below): the frame size in pixels, the event pump, presenting.
//    Its event pump delivers the one followed touch (first finger or the
//    left mouse button) as TouchDispatcher::handleFrameTouch(phase, id,
//    pixel) with pixels from the window's top-left, and tells the Director
//    the frame size (Director::setFrameSize) when the window changes.
//    Application background/foreground: Director::stopAnimation /
//    startAnimation.
// 2. Renderer (engine/render/Renderer.h): draws each frame's RenderQueue
//    (engine/render/RenderCommand.h says what every command means), links
//    GLProgram objects, uploads Texture pixels on first use and keeps its
//    handles in their backend slots. Installed with Director::setRenderer.
// 3. A clock: Director::setClock (the real SteadyClock on the desktop, a
//    ManualClock headless) and the loop that calls Director::mainLoop once
//    per animation interval until Director::isEnding().
// 4. Audio, HTTP and the key-value store are their own seams (one
//    interface each), added with those services.
//
// The headless backend (engine/backend/headless/) implements 1–3 without a
// window or GPU and is what the tests run on.

#include <string>

#include "engine/math/Vec2.h"

namespace engine {

class Window {
  public:
    virtual ~Window() = default;

    /// The drawable size in pixels. Main thread.
    virtual Size getFrameSize() const = 0;
    /// Handles pending platform events (touches, resize, quit). Returns
    /// false once the user asked to quit. Main thread.
    virtual bool pollEvents() = 0;
    /// Shows the frame the renderer drew. Main thread.
    virtual void present() = 0;
    virtual void setTitle(const std::string& title) { (void)title; }
};

}  // namespace engine
