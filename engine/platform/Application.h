#pragma once
// Application: the program's application object. A backend's run function
// (engine/backend/sdl/SdlApplication.h on the desktop, the Android entry,
// a headless runner) creates the platform side and calls it at four moments:
//   1. initGLContextAttrs()          before the rendering surface exists,
//   2. applicationDidFinishLaunching() once; false ends the program,
//   3. applicationDidEnterBackground() when the program leaves the screen,
//   4. applicationWillEnterForeground() when it is about to come back.
// The backend stops the Director's frame loop before (3) and the application
// restarts it in (4) (Director::startAnimation); a backend that sees (4)
// return with the loop still stopped restarts it itself, so a forgotten call
// never freezes the program.
//
// The rendering view (the window and its GL context) is made on request:
// applicationDidFinishLaunching calls createRenderView(title) when
// hasRenderView() is false. Without a backend factory installed (unit tests),
// createRenderView only records the title and succeeds.
//
// Main thread only. At most one Application exists at a time.

#include <functional>
#include <string>
#include <utility>

namespace engine {

/// Bits of the rendering context's buffers.
struct GLContextAttrs {
    int redBits = 8;
    int greenBits = 8;
    int blueBits = 8;
    int alphaBits = 8;
    int depthBits = 24;
    int stencilBits = 8;
};

class Application {
  public:
    using RenderViewFactory =
        std::function<bool(const std::string& title, const GLContextAttrs& attrs)>;

    Application();
    virtual ~Application();
    Application(const Application&) = delete;
    Application& operator=(const Application&) = delete;

    /// The live application, or null.
    static Application* getInstance();

    /// Supplies the rendering context's buffer sizes (called before the view
    /// exists). The default is 8/8/8/8 RGBA, 24 depth, 8 stencil.
    virtual GLContextAttrs initGLContextAttrs() { return {}; }
    /// Builds the first scene. Returning false ends the program.
    virtual bool applicationDidFinishLaunching() = 0;
    virtual void applicationDidEnterBackground() {}
    virtual void applicationWillEnterForeground() {}

    // --- rendering view ---
    bool hasRenderView() const { return hasRenderView_; }
    /// Whether createRenderView will open a real view (a backend factory is
    /// installed and no view exists yet): work for its first frame can start
    /// while it opens.
    bool willOpenRenderView() const { return !hasRenderView_ && factory_ != nullptr; }
    /// Creates the window titled `title` with the attributes initGLContextAttrs
    /// gave. False (logged by the backend) when the platform cannot make one.
    bool createRenderView(const std::string& title);
    const std::string& getRenderViewTitle() const { return title_; }

    // --- for backends ---
    void setRenderViewFactory(RenderViewFactory factory) { factory_ = std::move(factory); }
    void setGLContextAttrs(const GLContextAttrs& attrs) { attrs_ = attrs; }
    const GLContextAttrs& getGLContextAttrs() const { return attrs_; }
    /// A view made by the backend itself (e.g. a default one after launch).
    void markRenderViewCreated(const std::string& title);

  private:
    RenderViewFactory factory_;
    GLContextAttrs attrs_;
    std::string title_;
    bool hasRenderView_ = false;
};

}  // namespace engine
