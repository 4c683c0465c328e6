/*
 * Opens an SDL window with an OpenGL context and drives the Director from it. SDL events enter
 * through pollEvents or waitEvents, and handle turns them into touches, keys, typed text,
 * background changes and frame sizes. Frames leave through present, which either swaps the buffers
 * or copies the changed part. create starts video first, then builds window, context and renderer
 * in that order, because each needs the one before; the destructor undoes them in reverse. Window
 * sizes are in points and frame sizes in drawable pixels, so positions are converted on the way
 * in.
 */
#include "engine/backend/sdl/SdlWindow.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cstdlib>

#include "engine/backend/gl/GlFunctions.h"
#include "engine/backend/sdl/TextInputArea.h"
#include "engine/backend/sdl/X11Window.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/input/KeyEvent.h"
#include "engine/input/TextInput.h"

namespace engine::sdl {
namespace {

// A variable that is set but empty counts as no display, the same as one that is missing.
bool hasDisplay() {
    const char* x11 = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    return (x11 != nullptr && *x11 != '\0') || (wayland != nullptr && *wayland != '\0');
}

// SDL reads these values when it creates the window and the context, so they must be set before
// both. The reset drops whatever an earlier window asked for. The bit sizes are requests, which is
// why create reads the stencil size back afterwards.
void setContextAttributes(const GLContextAttrs& attrs) {
    SDL_GL_ResetAttributes();
    SDL_GL_SetAttribute(SDL_GL_RED_SIZE, attrs.redBits);
    SDL_GL_SetAttribute(SDL_GL_GREEN_SIZE, attrs.greenBits);
    SDL_GL_SetAttribute(SDL_GL_BLUE_SIZE, attrs.blueBits);
    SDL_GL_SetAttribute(SDL_GL_ALPHA_SIZE, attrs.alphaBits);
    SDL_GL_SetAttribute(SDL_GL_DEPTH_SIZE, attrs.depthBits);
    SDL_GL_SetAttribute(SDL_GL_STENCIL_SIZE, attrs.stencilBits);
    SDL_GL_SetAttribute(SDL_GL_DOUBLEBUFFER, 1);
    // 2.1 (or a compatibility context above it) runs the shaders as written.
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MAJOR_VERSION, 2);
    SDL_GL_SetAttribute(SDL_GL_CONTEXT_MINOR_VERSION, 1);
}

// Keys without an engine counterpart become Key::Other, which SdlWindow::key does not dispatch;
// their characters still arrive as SDL_TEXTINPUT. Both Enter keys give Key::Enter, and the Back
// key of a mobile device acts as Escape.
Key keyOf(SDL_Keycode code) {
    switch (code) {
        case SDLK_LEFT:
            return Key::Left;
        case SDLK_RIGHT:
            return Key::Right;
        case SDLK_UP:
            return Key::Up;
        case SDLK_DOWN:
            return Key::Down;
        case SDLK_RETURN:
        case SDLK_KP_ENTER:
            return Key::Enter;
        case SDLK_SPACE:
            return Key::Space;
        case SDLK_ESCAPE:
        case SDLK_AC_BACK:
            return Key::Escape;
        case SDLK_TAB:
            return Key::Tab;
        case SDLK_m:
            return Key::M;
        case SDLK_F11:
            return Key::F11;
        case SDLK_BACKSPACE:
            return Key::Backspace;
        case SDLK_DELETE:
            return Key::Delete;
        case SDLK_HOME:
            return Key::Home;
        case SDLK_END:
            return Key::End;
        default:
            return Key::Other;
    }
}

// The candidate window opens next to the field.
void switchTextInput(bool on, const Rect& area) {
    if (!on) {
        SDL_StopTextInput();
        return;
    }
    // The callback that leads here carries no window, so the one whose GL context is current is
    // used. With no such window, or an area without width, the rectangle SDL already has stays in
    // force and input starts all the same.
    SDL_Window* window = SDL_GL_GetCurrentWindow();
    if (window != nullptr && area.size.width > 0.0f) {
        int pointsW = 0, pointsH = 0, pixelsW = 0, pixelsH = 0;
        SDL_GetWindowSize(window, &pointsW, &pointsH);
        SDL_GL_GetDrawableSize(window, &pixelsW, &pixelsH);
        // SDL takes the rectangle in window points, while the drawable may have more pixels than
        // points, so both widths go into the conversion.
        const ScreenRect at = textInputArea(area, pointsW, pixelsW);
        SDL_Rect rect{at.x, at.y, at.width, at.height};
        SDL_SetTextInputRect(&rect);
    }
    SDL_StartTextInput();
}

// Ctrl+V and Shift+Insert paste into the focused text field.
bool pasted(const SDL_Event& event) {
    // Returns true when the key press is used up. With no active field it returns false, and the
    // same key goes on through the normal path in SdlWindow::key. A paste into an active field
    // counts as used even if the clipboard gives no text.
    TextInput& input = Director::getInstance().getTextInput();
    const SDL_Keycode code = event.key.keysym.sym;
    const Uint16 mod = event.key.keysym.mod;
    const bool paste = (code == SDLK_v && (mod & KMOD_CTRL) != 0) ||
                       (code == SDLK_INSERT && (mod & KMOD_SHIFT) != 0) || code == SDLK_PASTE;
    if (!paste || !input.isActive()) {
        return false;
    }
    if (char* text = SDL_GetClipboardText(); text != nullptr) {
        input.deliverText(text);
        // SDL allocated the string, so SDL has to free it.
        SDL_free(text);
    }
    return true;
}

}  // namespace

bool SdlWindow::initVideo() {
    // Without a display server the offscreen driver lets the window and context be made anyway. An
    // SDL_VIDEODRIVER in the environment is the user's own choice and switches this off. The hints
    // only count if set before the subsystem starts.
    if (!hasDisplay() && std::getenv("SDL_VIDEODRIVER") == nullptr) {
        SDL_SetHint(SDL_HINT_VIDEODRIVER, "offscreen");
    }
    // Touches come as finger events; SDL's mouse copies of them would be
    // a second touch.
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    // SDL counts the starts of a subsystem. This one is paired with the SDL_QuitSubSystem in the
    // destructor.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) {
        log("SDL: cannot start video: %s", SDL_GetError());
        return false;
    }
    return true;
}

std::string SdlWindow::videoDriver() {
    // SDL gives null while no video driver is running, and a std::string must not be built from
    // null.
    const char* name = SDL_GetCurrentVideoDriver();
    return name != nullptr ? name : "";
}

// Returns null after a log line when video, window or context cannot be had. From the moment
// `self` exists, an early return runs the destructor, which copes with a half-built window by
// checking each handle.
std::unique_ptr<SdlWindow> SdlWindow::create(const SdlWindowOptions& options) {
    if (!initVideo()) {
        return nullptr;
    }
    Director::getInstance().getClipboard().setWriter(
        [](const std::string& text) { return SDL_SetClipboardText(text.c_str()) == 0; });
    // SDL starts text input with its video; keys arrive either way. Off,
    // it runs only while a text field holds the engine's text input.
    if (options.textInput) {
        SDL_StartTextInput();
    } else {
        // SDL's input is stopped here, and the engine's text input gets a switch that starts it
        // when a field takes over and stops it when the field lets go.
        SDL_StopTextInput();
        Director::getInstance().getTextInput().setPlatformSwitch(
            [](bool on, const Rect& area) { switchTextInput(on, area); });
    }
    std::unique_ptr<SdlWindow> self(new SdlWindow());
    setContextAttributes(options.attrs);
    WindowPlacement place;
    place.width = options.width;
    place.height = options.height;
    place.x = options.x;
    place.y = options.y;
    place.fullscreen = options.fullscreen;
    // Keeps a remembered position from opening the window on a display that is no longer there.
    // The displays can be listed only because video is already running.
    if (options.clampToDisplays) {
        place = clampToDisplays(place, displays());
    }
    // Values below 2 mean no enlargement. A 640 x 480 window at scale 3 is opened as 1920 x 1440,
    // and rememberWindowed divides by the same factor, so the stored size stays 640 x 480.
    self->pixelScale_ = options.pixelScale > 1 ? options.pixelScale : 1;
    Uint32 flags = SDL_WINDOW_OPENGL | SDL_WINDOW_ALLOW_HIGHDPI;
    flags |= options.resizable ? SDL_WINDOW_RESIZABLE : 0;
    flags |= options.hidden ? SDL_WINDOW_HIDDEN : SDL_WINDOW_SHOWN;
    // An unset x or y centres the window on that axis. Fullscreen is left out of the flags on
    // purpose: it is entered further down, once the windowed placement has been recorded.
    self->window_ =
        SDL_CreateWindow(options.title.c_str(), place.x ? *place.x : SDL_WINDOWPOS_CENTERED,
                         place.y ? *place.y : SDL_WINDOWPOS_CENTERED,
                         place.width * self->pixelScale_, place.height * self->pixelScale_, flags);
    if (self->window_ == nullptr) {
        log("SDL: cannot open a %d x %d window: %s", options.width, options.height, SDL_GetError());
        return nullptr;
    }
    self->context_ = SDL_GL_CreateContext(self->window_);
    if (self->context_ == nullptr) {
        log("SDL: cannot create an OpenGL context (%d/%d/%d/%d, depth %d, stencil %d): %s",
            options.attrs.redBits, options.attrs.greenBits, options.attrs.blueBits,
            options.attrs.alphaBits, options.attrs.depthBits, options.attrs.stencilBits,
            SDL_GetError());
        return nullptr;
    }
    // A context may come with fewer stencil bits than requested without any error, so the real
    // number is read back. Too few is only logged, and the window still opens.
    int stencil = 0;
    SDL_GL_GetAttribute(SDL_GL_STENCIL_SIZE, &stencil);
    if (stencil < options.attrs.stencilBits) {
        log("SDL: the context has a %d-bit stencil (asked for %d); clipping may be wrong", stencil,
            options.attrs.stencilBits);
    }
    // vsync_ is true only when it was asked for and the driver accepted it. When it was not asked
    // for, the interval is set to 0 explicitly, as a driver's default may be to wait.
    self->vsync_ = options.vsync && SDL_GL_SetSwapInterval(1) == 0;
    if (!options.vsync) {
        SDL_GL_SetSwapInterval(0);
    }
    // The renderer looks up its GL functions through SDL, which needs the context made above to be
    // current.
    self->renderer_ = std::make_unique<gl::GlRenderer>();
    if (!self->renderer_->init(SDL_GL_GetProcAddress)) {
        return nullptr;
    }
    self->renderer_->setReleasePixelsAfterUpload(options.releasePixelsAfterUpload);
    std::string shownBy = "swapped";
    if (options.copyChangedPart) {
        std::string why;
        self->presenter_ =
            SubBufferPresenter::create(self->window_, self->renderer_->describeRenderer(), why);
        if (self->presenter_) {
            // Copying only the changed part relies on the back buffer still holding the previous
            // frame. After a swap its contents are undefined, so the renderer is told to count on
            // them only when the presenter exists.
            self->renderer_->setKeepsBackBuffer(true);
            shownBy = "changed part copied";
        } else {
            shownBy += " (" + why + ")";
        }
    }
    self->backgroundOnFocusLoss_ = options.backgroundOnFocusLoss;
    // Must come before setFullscreen, so that there is a windowed size and position to go back to.
    self->rememberWindowed();
    if (place.fullscreen) {
        self->setFullscreen(true);
    }
    self->updateFrameSize();
    log("SDL: window %d x %d on '%s', %s, vsync %s, frames %s", place.width, place.height,
        videoDriver().c_str(), self->renderer_->describeContext().c_str(),
        self->vsync_ ? "on" : "off", shownBy.c_str());
    return self;
}

// The order matters: the clipboard writer calls SDL, so it goes first; the GL objects go while the
// context lives; then the context, the window and finally the video subsystem.
SdlWindow::~SdlWindow() {
    Director::getInstance().getClipboard().setWriter(nullptr);
    if (context_ != nullptr) {
        Director& director = Director::getInstance();
        // The Director may by now use another renderer, so its pointer is cleared only if it is
        // the one about to be destroyed.
        if (director.getRenderer() == renderer_.get()) {
            director.setRenderer(nullptr);
        }
        renderer_.reset();  // while its context is current
        gl::gl().contextLost();
        SDL_GL_DeleteContext(context_);
    }
    if (window_ != nullptr) {
        SDL_DestroyWindow(window_);
    }
    SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// In drawable pixels, not window points: an 800-point-wide window on a screen with two pixels per
// point gives 1600.
Size SdlWindow::getFrameSize() const {
    int width = 0;
    int height = 0;
    SDL_GL_GetDrawableSize(window_, &width, &height);
    return {static_cast<float>(width), static_cast<float>(height)};
}

void SdlWindow::updateFrameSize() {
    Director::getInstance().setFrameSize(getFrameSize());
}

// Without a presenter every frame is swapped. With one, only the area the renderer reports as
// changed is copied to the window, or the whole drawable after an expose or a resize, when the old
// picture on screen can't be built upon.
void SdlWindow::present() {
    if (!presenter_) {
        SDL_GL_SwapWindow(window_);
        return;
    }
    gl::GlRenderer::PixelArea area = renderer_->changedArea();
    if (exposed_) {
        exposed_ = false;
        int width = 0;
        int height = 0;
        SDL_GL_GetDrawableSize(window_, &width, &height);
        area = gl::GlRenderer::PixelArea{0, 0, width, height};
    }
    if (!presenter_->present(area.x, area.y, area.width, area.height)) {
        log("SDL: the X server refused a copy of the frame's changed part; frames are swapped "
            "from now on");
        // A refusal is final for this window: the presenter is dropped, so later calls take the
        // swap path at the top. The renderer must stop relying on the old back buffer, and a
        // redraw is requested because the next frame can't build on this one.
        presenter_.reset();
        renderer_->setKeepsBackBuffer(false);
        Director::getInstance().setNeedsRedraw();
        SDL_GL_SwapWindow(window_);
    }
}

void SdlWindow::setTitle(const std::string& title) {
    SDL_SetWindowTitle(window_, title.c_str());
    setX11Title(window_, title);  // SDL's own needs a C library locale
}

// Drains the whole queue even after a quit event, then reports whether to go on. Nothing here
// resets quit_, so once false the result stays false.
bool SdlWindow::pollEvents() {
    SDL_Event event;
    while (SDL_PollEvent(&event) != 0) {
        handle(event);
    }
    return !quit_;
}

// Gives a function that ends a waitEvents early by queueing an empty event. SDL_PushEvent may be
// called from other threads, and the function holds no pointer to the window. The result is an
// empty function when SDL has no event types left, so test it before calling.
std::function<void()> SdlWindow::wakeup() {
    // One event type for the process; its events need no handling.
    static const Uint32 type = SDL_RegisterEvents(1);
    if (type == static_cast<Uint32>(-1)) {
        return nullptr;
    }
    return [] {
        SDL_Event event{};
        event.type = type;
        SDL_PushEvent(&event);
    };
}

// Sleeps until an event comes or the time is up, handles that first event, then drains the others
// that queued up with it. On a timeout only the draining is left.
bool SdlWindow::waitEvents(int milliseconds) {
    SDL_Event event;
    if (SDL_WaitEventTimeout(&event, milliseconds) != 0) {
        handle(event);
    }
    return pollEvents();
}

// Several events can report the same change, for example a minimise followed by a loss of focus.
// The early return makes the lifecycle callback run once per real change.
void SdlWindow::setBackground(bool background) {
    if (background == inBackground_) {
        return;
    }
    inBackground_ = background;
    if (background) {
        // A touch in progress never gets its end; let its listeners know.
        Director::getInstance().getTouchDispatcher().cancelActiveTouch();
        // With both flags cleared, a button or finger released later sends no Ended for the touch
        // just cancelled.
        mouseDown_ = fingerDown_ = false;
    }
    if (lifecycle_) {
        lifecycle_(background ? LifecycleEvent::EnterBackground : LifecycleEvent::EnterForeground);
    }
}

std::vector<ScreenRect> SdlWindow::displays() {
    std::vector<ScreenRect> found;
    const int count = SDL_GetNumVideoDisplays();
    // Usable bounds leave out panels and docks. A display that can't be queried or has no area is
    // skipped, and a negative count from a failed call leaves the list empty.
    for (int i = 0; i < count; ++i) {
        SDL_Rect r;
        if (SDL_GetDisplayUsableBounds(i, &r) == 0 && r.w > 0 && r.h > 0) {
            found.push_back({r.x, r.y, r.w, r.h});
        }
    }
    return found;
}

// Does nothing in fullscreen, so windowed_ keeps the last windowed geometry however many size and
// move events fullscreen brings. The size is stored without the pixel scale, the position as SDL
// reports it.
void SdlWindow::rememberWindowed() {
    if (isFullscreen()) {
        return;
    }
    int x = 0, y = 0, w = 0, h = 0;
    SDL_GetWindowPosition(window_, &x, &y);
    SDL_GetWindowSize(window_, &w, &h);
    windowed_.x = x;
    windowed_.y = y;
    windowed_.width = w / pixelScale_;
    windowed_.height = h / pixelScale_;
}

// The remembered windowed geometry together with the present fullscreen state, so a window closed
// in fullscreen can later return to its former size.
WindowPlacement SdlWindow::placement() const {
    WindowPlacement p = windowed_;
    p.fullscreen = isFullscreen();
    return p;
}

void SdlWindow::setFullscreen(bool on) {
    if (on) {
        // Has to happen before the switch: afterwards isFullscreen is true and rememberWindowed
        // would return at once.
        rememberWindowed();
    }
    if (SDL_SetWindowFullscreen(window_, on ? SDL_WINDOW_FULLSCREEN_DESKTOP : 0) != 0) {
        log("SDL: cannot %s fullscreen: %s", on ? "enter" : "leave", SDL_GetError());
    }
    if (lacksWindowManager(window_)) {
        // Nobody answers the request: the window takes the display itself
        // (its new size arrives as a size change, like a manager's).
        SDL_Rect display{};
        // The display index is negative on failure; max turns that into the first display.
        if (SDL_GetDisplayBounds(std::max(0, SDL_GetWindowDisplayIndex(window_)), &display) == 0) {
            const int width = windowed_.width * pixelScale_;
            const int height = windowed_.height * pixelScale_;
            if (on) {
                placeOnX11(window_, display.x, display.y, display.w, display.h);
            } else {
                // Back to the remembered place, or the middle of the display if none was stored: a
                // width of 1280 on a display 1920 wide starts 320 from its left edge. The size is
                // multiplied by the pixel scale again, undoing the division in rememberWindowed.
                placeOnX11(window_, windowed_.x.value_or(display.x + (display.w - width) / 2),
                           windowed_.y.value_or(display.y + (display.h - height) / 2), width,
                           height);
            }
        }
    }
    updateFrameSize();
}

bool SdlWindow::isFullscreen() const {
    // The mask contains the bit of ordinary fullscreen too, so either kind counts.
    return (SDL_GetWindowFlags(window_) & SDL_WINDOW_FULLSCREEN_DESKTOP) != 0;
}

// Goes from the most specific use to the least: paste, then the fullscreen shortcuts, then the
// engine's dispatcher. A key taken by one step doesn't reach the next.
void SdlWindow::key(const SDL_Event& event) {
    if (pasted(event)) {
        return;
    }
    KeyEvent press;
    press.key = keyOf(event.key.keysym.sym);
    press.shift = (event.key.keysym.mod & KMOD_SHIFT) != 0;
    press.alt = (event.key.keysym.mod & KMOD_ALT) != 0;
    press.repeat = event.key.repeat != 0;
    if (press.key == Key::F11 || (press.key == Key::Enter && press.alt)) {
        // A held key repeats, and each repeat would flip the mode back again. Repeats are ignored
        // here but still swallowed.
        if (!press.repeat) {
            setFullscreen(!isFullscreen());
        }
        return;
    }
    if (press.key != Key::Other && !inBackground_) {
        Director::getInstance().getKeyboardDispatcher().dispatchKey(press);
    }
}

void SdlWindow::touch(int phase, float windowX, float windowY) {
    // Window points to drawable pixels (they differ on high-density screens).
    int pointsW = 0, pointsH = 0;
    SDL_GetWindowSize(window_, &pointsW, &pointsH);
    Size frame = getFrameSize();
    // With 800 points across 1600 pixels, sx is 2 and a press at point 100 arrives as pixel 200. A
    // window reporting no size keeps a factor of 1 instead of dividing by zero. The touch id is
    // always 0, as handle follows one pointer at a time.
    float sx = pointsW > 0 ? frame.width / static_cast<float>(pointsW) : 1.0f;
    float sy = pointsH > 0 ? frame.height / static_cast<float>(pointsH) : 1.0f;
    Director::getInstance().getTouchDispatcher().handleFrameTouch(static_cast<TouchPhase>(phase), 0,
                                                                  Vec2(windowX * sx, windowY * sy));
}

// mouseDown_ and fingerDown_ are never both set: a press from one source is ignored while the
// other is held, so listeners see a single touch from Began to Ended. Presses and text are dropped
// in the background.
bool SdlWindow::handle(const SDL_Event& event) {
    constexpr int kBegan = static_cast<int>(TouchPhase::Began);
    constexpr int kMoved = static_cast<int>(TouchPhase::Moved);
    constexpr int kEnded = static_cast<int>(TouchPhase::Ended);
    switch (event.type) {
        case SDL_QUIT:
            quit_ = true;
            break;
        case SDL_WINDOWEVENT:
            switch (event.window.event) {
                case SDL_WINDOWEVENT_CLOSE:
                    quit_ = true;
                    break;
                case SDL_WINDOWEVENT_SIZE_CHANGED:
                    if (presenter_) {
                        // The software driver gives its back buffer the
                        // window's new size only after a swap (binding the
                        // context again does not): copying the next frame
                        // from the old buffer would ask the X server for
                        // rows it does not have, an X error that ends the
                        // program. One swap, then the frame is drawn whole.
                        SDL_GL_SwapWindow(window_);
                        // Makes the next present copy the whole drawable instead of just the
                        // changed area.
                        exposed_ = true;
                    }
                    updateFrameSize();
                    rememberWindowed();
                    break;
                case SDL_WINDOWEVENT_MOVED:
                    rememberWindowed();
                    break;
                case SDL_WINDOWEVENT_EXPOSED:
                    // The window system lost what the window showed.
                    exposed_ = true;
                    Director::getInstance().setNeedsRedraw();
                    break;
                case SDL_WINDOWEVENT_MINIMIZED:
                    setBackground(true);
                    break;
                case SDL_WINDOWEVENT_RESTORED:
                case SDL_WINDOWEVENT_MAXIMIZED:
                    setBackground(false);
                    break;
                case SDL_WINDOWEVENT_FOCUS_LOST:
                    if (backgroundOnFocusLoss_) {
                        setBackground(true);
                    }
                    break;
                case SDL_WINDOWEVENT_FOCUS_GAINED:
                    if (backgroundOnFocusLoss_) {
                        setBackground(false);
                    }
                    break;
                default:
                    break;
            }
            break;
        case SDL_APP_DIDENTERBACKGROUND:
            setBackground(true);
            break;
        case SDL_APP_WILLENTERFOREGROUND:
            setBackground(false);
            break;
        case SDL_KEYDOWN:
            key(event);
            break;
        case SDL_TEXTINPUT:
            if (!inBackground_) {
                Director::getInstance().getTextInput().deliverText(event.text.text);
            }
            break;
        case SDL_TEXTEDITING:
            if (!inBackground_) {
                Director::getInstance().getTextInput().deliverComposition(event.edit.text);
            }
            break;
        case SDL_MOUSEBUTTONDOWN:
            // Sent for any button and before the checks below, so the keyboard dispatcher hears of
            // pointer use even when no touch begins.
            Director::getInstance().getKeyboardDispatcher().dispatchPointerInput();
            if (event.button.button == SDL_BUTTON_LEFT && event.button.which != SDL_TOUCH_MOUSEID &&
                !fingerDown_ && !inBackground_) {
                mouseDown_ = true;
                touch(kBegan, static_cast<float>(event.button.x),
                      static_cast<float>(event.button.y));
            }
            break;
        case SDL_MOUSEMOTION:
            // Movement counts only as a drag. Since setBackground clears mouseDown_, neither this
            // case nor the release needs its own background check.
            if (mouseDown_ && event.motion.which != SDL_TOUCH_MOUSEID) {
                touch(kMoved, static_cast<float>(event.motion.x),
                      static_cast<float>(event.motion.y));
            }
            break;
        case SDL_MOUSEBUTTONUP:
            if (mouseDown_ && event.button.button == SDL_BUTTON_LEFT &&
                event.button.which != SDL_TOUCH_MOUSEID) {
                mouseDown_ = false;
                touch(kEnded, static_cast<float>(event.button.x),
                      static_cast<float>(event.button.y));
            }
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP: {
            // Fingers come normalised to the window (0–1).
            int pointsW = 0, pointsH = 0;
            SDL_GetWindowSize(window_, &pointsW, &pointsH);
            // Converted to window points because touch expects them and does the step to pixels
            // itself: 0.25 of 800 points is 200, which becomes pixel 400 at two pixels per point.
            float x = event.tfinger.x * static_cast<float>(pointsW);
            float y = event.tfinger.y * static_cast<float>(pointsH);
            if (event.type == SDL_FINGERDOWN) {
                Director::getInstance().getKeyboardDispatcher().dispatchPointerInput();
                if (!fingerDown_ && !mouseDown_ && !inBackground_) {
                    fingerDown_ = true;
                    // Only this finger is followed until it lifts. A second one put down meanwhile
                    // is ignored, and so are its motion and release, because its id differs.
                    finger_ = event.tfinger.fingerId;
                    touch(kBegan, x, y);
                }
            } else if (fingerDown_ && event.tfinger.fingerId == finger_) {
                if (event.type == SDL_FINGERUP) {
                    fingerDown_ = false;
                }
                touch(event.type == SDL_FINGERUP ? kEnded : kMoved, x, y);
            }
            break;
        }
        default:
            break;
    }
    return !quit_;
}

}  // namespace engine::sdl
