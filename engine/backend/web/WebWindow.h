#pragma once
// WebWindow: the page's canvas as the engine's window. A WebGL 1 context
// (stencil on, for clipping) runs the desktop's GL renderer unchanged; the
// mouse's left button and the first finger become the engine's one touch;
// the canvas's drawing buffer follows its size on the page and the device
// pixel ratio. A page that is hidden (another tab, a minimised browser)
// sends the application to the background. While a text field holds the
// engine's text input, the keys reach it and the browser's text entry runs
// over it (WebTextEntry).
//
// Main thread only (the browser's).

#include <functional>
#include <memory>
#include <string>

#include "engine/backend/gl/GlRenderer.h"
#include "engine/platform/Backend.h"

namespace engine::web {

class WebTextEntry;

enum class LifecycleEvent { EnterBackground, EnterForeground };

class WebWindow final : public Window {
  public:
    /// `selector`: the canvas, e.g. "#canvas". Null (logged) without WebGL.
    static std::unique_ptr<WebWindow> create(const std::string& selector);
    ~WebWindow() override;
    WebWindow(const WebWindow&) = delete;
    WebWindow& operator=(const WebWindow&) = delete;

    Size getFrameSize() const override;
    bool pollEvents() override;
    void present() override {}  // the browser shows the frame when the callback returns
    void setTitle(const std::string& title) override;

    gl::GlRenderer& getRenderer() { return *renderer_; }
    void setLifecycleHandler(std::function<void(LifecycleEvent)> handler) {
        lifecycle_ = std::move(handler);
    }

    /// Event callbacks (static trampolines call these).
    void touch(int phase, float cssX, float cssY);
    void visibility(bool hidden);
    /// Matches the drawing buffer to the canvas's size on the page.
    void updateFrameSize();

  private:
    WebWindow() = default;

    std::string selector_;
    int context_ = 0;
    std::unique_ptr<gl::GlRenderer> renderer_;
    std::unique_ptr<WebTextEntry> textEntry_;
    std::function<void(LifecycleEvent)> lifecycle_;
    int width_ = 0;
    int height_ = 0;
    double pixelRatio_ = 1.0;
    bool pressed_ = false;
    bool hidden_ = false;
};

}  // namespace engine::web
