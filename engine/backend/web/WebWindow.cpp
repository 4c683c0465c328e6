#include "engine/backend/web/WebWindow.h"

#include <emscripten/emscripten.h>
#include <emscripten/html5.h>

#include <cmath>
#include <cstring>

#include "engine/backend/gl/GlFunctions.h"
#include "engine/backend/web/WebTextEntry.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/input/KeyEvent.h"
#include "engine/input/TextInput.h"
#include "engine/input/TouchDispatcher.h"

namespace engine::web {
namespace {

constexpr int kBegan = static_cast<int>(TouchPhase::Began);
constexpr int kMoved = static_cast<int>(TouchPhase::Moved);
constexpr int kEnded = static_cast<int>(TouchPhase::Ended);
constexpr int kCancelled = static_cast<int>(TouchPhase::Cancelled);

WebWindow* self(void* data) {
    return static_cast<WebWindow*>(data);
}

Key keyOf(const char* name) {
    static const struct {
        const char* name;
        Key key;
    } kKeys[] = {
        {"ArrowLeft", Key::Left}, {"ArrowRight", Key::Right}, {"ArrowUp", Key::Up},
        {"ArrowDown", Key::Down}, {"Enter", Key::Enter},      {" ", Key::Space},
        {"Escape", Key::Escape},  {"Tab", Key::Tab},          {"Backspace", Key::Backspace},
        {"Delete", Key::Delete},  {"Home", Key::Home},        {"End", Key::End},
    };
    for (const auto& k : kKeys) {
        if (std::strcmp(k.name, name) == 0) {
            return k.key;
        }
    }
    return Key::Other;
}

// The browser's keys go to the page only while a text field holds the text
// input (the game plays by touch in the browser): the editing keys are key
// presses, a printable key is typed text unless the page's text element
// (WebTextEntry) has the focus and brings it itself. Otherwise, and for
// the keys of an input method's composition (229) and the browser's own
// (Ctrl+V, Shift+Insert: the paste event), the page keeps its keys.
EM_BOOL onKey(int, const EmscriptenKeyboardEvent* event, void*) {
    constexpr unsigned long kComposing = 229;
    TextInput& input = Director::getInstance().getTextInput();
    if (!input.isActive() || event->ctrlKey || event->metaKey || event->keyCode == kComposing ||
        std::strcmp(event->key, "Process") == 0) {
        return EM_FALSE;
    }
    KeyEvent press;
    press.key = keyOf(event->key);
    press.shift = event->shiftKey != 0;
    press.repeat = event->repeat != 0;
    if (press.key != Key::Other) {
        Director::getInstance().getKeyboardDispatcher().dispatchKey(press);
    }
    // One character (one code point in UTF-8) is typed text; names such as
    // "Shift" are longer.
    const std::size_t length = std::strlen(event->key);
    const auto lead = static_cast<unsigned char>(event->key[0]);
    const std::size_t expected = lead < 0x80 ? 1 : lead >= 0xF0 ? 4 : lead >= 0xE0 ? 3 : 2;
    if (length > 0 && length == expected) {
        if (WebTextEntry::hasFocus()) {
            return EM_FALSE;  // its input event brings the character
        }
        input.deliverText(event->key);
        return EM_TRUE;
    }
    return press.key != Key::Other ? EM_TRUE : EM_FALSE;
}

// Only the main button acts as a finger. Moves pass whatever their button field says, and touch()
// drops those without a press.
EM_BOOL onMouse(int type, const EmscriptenMouseEvent* event, void* data) {
    if (event->button != 0 && type != EMSCRIPTEN_EVENT_MOUSEMOVE) {
        return EM_FALSE;
    }
    int phase = type == EMSCRIPTEN_EVENT_MOUSEDOWN ? kBegan
                : type == EMSCRIPTEN_EVENT_MOUSEUP ? kEnded
                                                   : kMoved;
    self(data)->touch(phase, static_cast<float>(event->targetX),
                      static_cast<float>(event->targetY));
    return EM_TRUE;
}

EM_BOOL onTouch(int type, const EmscriptenTouchEvent* event, void* data) {
    // The first finger is the one followed; the others are ignored.
    for (int i = 0; i < event->numTouches; ++i) {
        const EmscriptenTouchPoint& point = event->touches[i];
        // Points that did not change in this event are skipped, as another finger may have caused
        // it.
        if (!point.isChanged || point.identifier != event->touches[0].identifier) {
            continue;
        }
        int phase = type == EMSCRIPTEN_EVENT_TOUCHSTART    ? kBegan
                    : type == EMSCRIPTEN_EVENT_TOUCHEND    ? kEnded
                    : type == EMSCRIPTEN_EVENT_TOUCHCANCEL ? kCancelled
                                                           : kMoved;
        self(data)->touch(phase, static_cast<float>(point.targetX),
                          static_cast<float>(point.targetY));
    }
    // Marking the event as handled also keeps the browser from sending emulated mouse events for
    // the same tap.
    return EM_TRUE;
}

// The asynchronous clipboard (a click's user activation lets the page
// write; an insecure origin has none, and the promise's refusal is only
// logged): the text is handed over, whether it arrives is the browser's.
EM_JS(int, mivo_copy_text, (const char* text), {
    if (!navigator.clipboard || !navigator.clipboard.writeText) {
        return 0;
    }
    navigator.clipboard.writeText(UTF8ToString(text)).catch(function(e) {
        console.log("clipboard: " + e);
    });
    return 1;
});

EM_BOOL onVisibility(int, const EmscriptenVisibilityChangeEvent* event, void* data) {
    self(data)->visibility(event->hidden != 0);
    return EM_FALSE;
}

EM_BOOL onResize(int, const EmscriptenUiEvent*, void* data) {
    self(data)->updateFrameSize();
    return EM_FALSE;
}

}  // namespace

std::unique_ptr<WebWindow> WebWindow::create(const std::string& selector) {
    std::unique_ptr<WebWindow> window(new WebWindow());
    window->selector_ = selector;
    EmscriptenWebGLContextAttributes attrs;
    emscripten_webgl_init_context_attributes(&attrs);
    attrs.alpha = EM_FALSE;
    attrs.depth = EM_TRUE;
    attrs.stencil = EM_TRUE;
    attrs.antialias = EM_FALSE;
    attrs.premultipliedAlpha = EM_FALSE;
    // Kept after the frame, so that the page (and its tests) can read it.
    attrs.preserveDrawingBuffer = EM_TRUE;
    attrs.majorVersion = 1;
    EMSCRIPTEN_WEBGL_CONTEXT_HANDLE context =
        emscripten_webgl_create_context(selector.c_str(), &attrs);
    if (context <= 0) {
        log("Web: no WebGL context on '%s' (%d)", selector.c_str(), static_cast<int>(context));
        return nullptr;
    }
    window->context_ = static_cast<int>(context);
    emscripten_webgl_make_context_current(context);
    window->renderer_ = std::make_unique<gl::GlRenderer>();
    if (!window->renderer_->init(emscripten_webgl_get_proc_address)) {
        return nullptr;
    }
    log("Web: %s", window->renderer_->describeContext().c_str());

    const char* target = window->selector_.c_str();
    WebWindow* raw = window.get();
    emscripten_set_mousedown_callback(target, raw, EM_TRUE, onMouse);
    // Up and move on the document: a drag that leaves the canvas still ends.
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, raw, EM_TRUE, onMouse);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, raw, EM_TRUE, onMouse);
    emscripten_set_touchstart_callback(target, raw, EM_TRUE, onTouch);
    emscripten_set_touchmove_callback(target, raw, EM_TRUE, onTouch);
    emscripten_set_touchend_callback(target, raw, EM_TRUE, onTouch);
    emscripten_set_touchcancel_callback(target, raw, EM_TRUE, onTouch);
    emscripten_set_visibilitychange_callback(raw, EM_FALSE, onVisibility);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, raw, EM_FALSE, onResize);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, raw, EM_FALSE, onKey);
    Director::getInstance().getClipboard().setWriter(
        [](const std::string& text) { return mivo_copy_text(text.c_str()) != 0; });
    window->textEntry_ = std::make_unique<WebTextEntry>(window->selector_);
    window->updateFrameSize();
    return window;
}

WebWindow::~WebWindow() {
    const char* target = selector_.c_str();
    emscripten_set_mousedown_callback(target, nullptr, EM_TRUE, nullptr);
    emscripten_set_mouseup_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
    emscripten_set_mousemove_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchstart_callback(target, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchmove_callback(target, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchend_callback(target, nullptr, EM_TRUE, nullptr);
    emscripten_set_touchcancel_callback(target, nullptr, EM_TRUE, nullptr);
    emscripten_set_visibilitychange_callback(nullptr, EM_FALSE, nullptr);
    emscripten_set_resize_callback(EMSCRIPTEN_EVENT_TARGET_WINDOW, nullptr, EM_FALSE, nullptr);
    emscripten_set_keydown_callback(EMSCRIPTEN_EVENT_TARGET_DOCUMENT, nullptr, EM_FALSE, nullptr);
    Director::getInstance().getClipboard().setWriter(nullptr);
    textEntry_.reset();
    renderer_.reset();
    gl::gl().contextLost();
    if (context_ > 0) {
        emscripten_webgl_destroy_context(context_);
    }
}

Size WebWindow::getFrameSize() const {
    return {static_cast<float>(width_), static_cast<float>(height_)};
}

bool WebWindow::pollEvents() {
    // The browser delivers events between frames through the callbacks.
    return true;
}

void WebWindow::setTitle(const std::string& title) {
    emscripten_set_window_title(title.c_str());
}

void WebWindow::updateFrameSize() {
    double cssWidth = 0;
    double cssHeight = 0;
    emscripten_get_element_css_size(selector_.c_str(), &cssWidth, &cssHeight);
    pixelRatio_ = emscripten_get_device_pixel_ratio();
    // Rounded to whole device pixels: 333 CSS pixels at ratio 1.5 are 499.5 and become 500.
    int width = static_cast<int>(std::lround(cssWidth * pixelRatio_));
    int height = static_cast<int>(std::lround(cssHeight * pixelRatio_));
    // A canvas without layout, such as a hidden one, measures 0; the last good size is kept.
    if (width <= 0 || height <= 0) {
        return;
    }
    // Setting a canvas's size clears it, so this happens only on a real change. The members are
    // updated before the Director is told, since getFrameSize reads them.
    if (width != width_ || height != height_) {
        emscripten_set_canvas_element_size(selector_.c_str(), width, height);
        width_ = width;
        height_ = height;
        Director::getInstance().setFrameSize(getFrameSize());
    }
}

// Feeds mouse and finger into one touch with id 0. Only a press sets pressed_, so a move or
// release without one goes nowhere, while a release that ends a press clears the flag and is still
// forwarded.
void WebWindow::touch(int phase, float cssX, float cssY) {
    if (phase == kBegan) {
        pressed_ = true;
    } else if (!pressed_) {
        return;  // a move without a press is a hover
    } else if (phase == kEnded || phase == kCancelled) {
        pressed_ = false;
    }
    // At ratio 2 the CSS point (100, 40) becomes the pixel (200, 80).
    Vec2 pixel{static_cast<float>(cssX * pixelRatio_), static_cast<float>(cssY * pixelRatio_)};
    Director::getInstance().getTouchDispatcher().handleFrameTouch(static_cast<TouchPhase>(phase), 0,
                                                                  pixel);
}

// Repeated reports of the same state are dropped, so the hook runs once per change. The state is
// recorded even when no hook is set.
void WebWindow::visibility(bool hidden) {
    if (hidden == hidden_) {
        return;
    }
    hidden_ = hidden;
    if (lifecycle_) {
        lifecycle_(hidden ? LifecycleEvent::EnterBackground : LifecycleEvent::EnterForeground);
    }
}

}  // namespace engine::web
