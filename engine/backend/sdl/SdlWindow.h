#pragma once
// SdlWindow: the desktop's Window: an SDL2 window with an OpenGL context and
// the GlRenderer that draws into it. Its event pump turns the mouse (left
// button) and the first finger of a touch screen into the engine's single
// touch, reports size changes to the Director, and turns minimising,
// restoring and (when asked) focus changes into lifecycle events. Key presses
// go to the Director's keyboard dispatcher, except F11 and Alt+Enter, which
// toggle fullscreen here; a mouse button or a finger tells the dispatcher
// that the pointer is in use.
//
// Where there is no display (no DISPLAY / WAYLAND_DISPLAY and no
// SDL_VIDEODRIVER chosen) SDL's offscreen driver is used, so the same
// renderer draws headless on Mesa (screenshots, reference images).
//
// Main thread only; one window at a time (the GL function table is shared).

#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/backend/gl/GlRenderer.h"
#include "engine/backend/sdl/SubBufferPresenter.h"
#include "engine/backend/sdl/WindowPlacement.h"
#include "engine/platform/Application.h"
#include "engine/platform/Backend.h"

struct SDL_Window;
union SDL_Event;

namespace engine::sdl {

struct SdlWindowOptions {
    std::string title = "MivoGame";
    int width = 450;  ///< window size in screen points; portrait by default
    int height = 800;
    /// Top-left corner in screen points; none: centred.
    std::optional<int> x;
    std::optional<int> y;
    bool fullscreen = false;
    /// Puts a remembered size and position back onto the displays there
    /// are now (WindowPlacement.h).
    bool clampToDisplays = false;
    /// Forces this many drawable pixels per window point (0: what the screen
    /// gives). X11 and Xvfb give one; 2 stands in for a high-density screen
    /// by opening the window at twice the size.
    int pixelScale = 0;
    bool resizable = true;
    bool hidden = false;  ///< no window on screen (tests, benchmarks)
    bool vsync = true;
    /// Focus loss counts as going to the background (minimising always does).
    bool backgroundOnFocusLoss = false;
    /// Frees each texture's CPU pixels once uploaded (see GlRenderer).
    bool releasePixelsAfterUpload = false;
    /// The window takes typed text (SDL_TEXTINPUT events, the input
    /// method's candidates). Off, SDL's text input is stopped once video
    /// starts, so an input method (IBus, Fcitx) never takes the game's keys
    /// for a composition; key events come as always. runApplication also
    /// skips the compose table then (ComposeTable.h).
    bool textInput = false;
    /// On a software rasteriser under X11, frames are shown by copying the
    /// part that changed from the back buffer, which then keeps the frame
    /// (SubBufferPresenter.h); off: every frame is swapped.
    bool copyChangedPart = true;
    GLContextAttrs attrs;
};

enum class LifecycleEvent { EnterBackground, EnterForeground };

class SdlWindow final : public Window {
  public:
    /// Opens the window and its context and readies the renderer. Null, with
    /// a log line saying why, when any of it fails.
    static std::unique_ptr<SdlWindow> create(const SdlWindowOptions& options);
    ~SdlWindow() override;
    SdlWindow(const SdlWindow&) = delete;
    SdlWindow& operator=(const SdlWindow&) = delete;

    /// Starts SDL's video (choosing the offscreen driver without a display).
    /// Balanced by the window's destructor. False (logged) on failure.
    static bool initVideo();

    // --- Window ---
    Size getFrameSize() const override;
    bool pollEvents() override;
    void present() override;
    void setTitle(const std::string& title) override;

    /// Blocks up to `milliseconds` for an event, then handles what came (the
    /// loop while in the background). Returns false once quit was asked.
    bool waitEvents(int milliseconds);

    /// A function that ends a waitEvents early, callable from any thread
    /// (it pushes an event of SDL's own queue; harmless once SDL is gone).
    static std::function<void()> wakeup();

    gl::GlRenderer& getRenderer() { return *renderer_; }
    bool hasVsync() const { return vsync_; }
    /// Whether frames are shown by copying their changed part (see
    /// SdlWindowOptions::copyChangedPart).
    bool copiesChangedPart() const { return presenter_ != nullptr; }
    bool isInBackground() const { return inBackground_; }
    void setLifecycleHandler(std::function<void(LifecycleEvent)> handler) {
        lifecycle_ = std::move(handler);
    }
    void setBackgroundOnFocusLoss(bool enabled) { backgroundOnFocusLoss_ = enabled; }
    /// The video driver SDL runs on ("x11", "wayland", "offscreen" …).
    static std::string videoDriver();

    /// Desktop-sized fullscreen on the window's display, or back.
    void setFullscreen(bool on);
    bool isFullscreen() const;
    /// Where the window is now, in screen points, for the settings; while
    /// fullscreen, the size and position it had before (to come back to).
    WindowPlacement placement() const;
    /// The usable areas of the displays there are, the primary first.
    static std::vector<ScreenRect> displays();

  private:
    SdlWindow() = default;
    bool handle(const SDL_Event& event);  // false on quit
    void touch(int phase, float windowX, float windowY);
    void key(const SDL_Event& event);
    void setBackground(bool background);
    void updateFrameSize();
    void rememberWindowed();

    SDL_Window* window_ = nullptr;
    void* context_ = nullptr;
    std::unique_ptr<gl::GlRenderer> renderer_;
    std::unique_ptr<SubBufferPresenter> presenter_;
    bool exposed_ = false;  // the window system lost what the window showed
    std::function<void(LifecycleEvent)> lifecycle_;
    bool backgroundOnFocusLoss_ = false;
    bool inBackground_ = false;
    bool vsync_ = false;
    bool mouseDown_ = false;
    bool fingerDown_ = false;
    long long finger_ = 0;
    bool quit_ = false;
    int pixelScale_ = 1;  // forced pixels per point (1: none forced)
    WindowPlacement windowed_;
};

}  // namespace engine::sdl
