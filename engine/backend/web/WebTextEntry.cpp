/*
 * Carries text between a hidden page input element and the engine's TextInput. The JavaScript half
 * keeps its state in Module.mivoTextEntry and calls the exported C functions, which pass typed
 * text, compositions and delete keys to the Director's TextInput and keyboard dispatcher. In the
 * other direction, TextInput calls the platform switch set by WebTextEntry, which places and
 * focuses the element or parks it again. The listeners stay on the page for good, so the active
 * flag decides whether they deliver anything.
 */
#include "engine/backend/web/WebTextEntry.h"

#include <emscripten/emscripten.h>

#include "engine/base/Director.h"
#include "engine/input/KeyEvent.h"
#include "engine/input/TextInput.h"

// clang-format off
// The element is added once per page and left there: a second window reuses
// it. Its font is 16 px, below which a phone's browser zooms into a focused
// field. Text reaches the program as a malloc'd UTF-8 copy, freed after.
EM_JS(void, mivo_text_entry_install, (const char* selector), {
    var state = Module.mivoTextEntry;
    if (!state) {
        var el = document.createElement("input");
        el.type = "text";
        el.id = "mivo-text-entry";
        el.setAttribute("autocomplete", "off");
        el.setAttribute("autocorrect", "off");
        el.setAttribute("autocapitalize", "off");
        el.setAttribute("enterkeyhint", "done");
        el.setAttribute("aria-hidden", "true");
        el.spellcheck = false;
        el.tabIndex = -1;
        // Parked above the viewport until switched on. It is transparent and takes no pointer
        // events, so clicks over the field still reach the canvas beneath.
        el.style.cssText = "position: fixed; left: 0; top: -100px; width: 1px; height: 1px;" +
            " margin: 0; padding: 0; border: 0; outline: none; opacity: 0;" +
            " background: transparent; color: transparent; caret-color: transparent;" +
            " font-size: 16px; pointer-events: none;";
        document.body.appendChild(el);
        state = Module.mivoTextEntry = { el: el, canvas: null, active: false, composing: false };
        var send = function(deliver, text) {
            // lengthBytesUTF8 leaves out the terminating zero, hence the extra byte: "é" is 2
            // bytes and needs a buffer of 3. The receiver may use the pointer only during the
            // call.
            var size = lengthBytesUTF8(text) + 1;
            var ptr = _malloc(size);
            stringToUTF8(text, ptr, size);
            deliver(ptr);
            _free(ptr);
        };
        // Empties the element before delivering, and even while inactive, so leftover text is
        // dropped and cannot turn up in the next field.
        var take = function() {
            var text = el.value;
            el.value = "";
            if (state.active && text) send(Module._mivo_text_entry_typed, text);
        };
        el.addEventListener("compositionstart", function() { state.composing = true; });
        el.addEventListener("compositionupdate", function(e) {
            if (state.active) send(Module._mivo_text_entry_composed, e.data || "");
        });
        // The flag falls first, so later input events count as plain typing again. The empty
        // composition then clears the preview before take() delivers the committed text, which
        // would otherwise stand beside it. If the browser sends one more input event, the element
        // is already empty and nothing is typed twice.
        el.addEventListener("compositionend", function() {
            state.composing = false;
            if (state.active) send(Module._mivo_text_entry_composed, "");
            take();
        });
        // The composition's own input events carry the composition; the
        // committed text is taken at its end.
        el.addEventListener("input", function(e) {
            if (!e.isComposing && !state.composing) take();
        });
        // A phone's keyboard may delete through the element alone (no
        // Backspace key press): with nothing in it, that is the field's.
        el.addEventListener("beforeinput", function(e) {
            // With text in the element the browser's own deletion is left to work on it; during a
            // composition the input method handles its own deletes.
            if (!state.active || state.composing || el.value) return;
            var key = e.inputType === "deleteContentBackward" ? 1
                    : e.inputType === "deleteContentForward" ? 2 : 0;
            if (key) {
                e.preventDefault();
                Module._mivo_text_entry_key(key);
            }
        });
        // Ctrl+V, Shift+Insert, the browser's menu: plain text only, and
        // nothing lands in the element.
        document.addEventListener("paste", function(e) {
            if (!state.active) return;
            e.preventDefault();
            var text = e.clipboardData ? e.clipboardData.getData("text/plain") : "";
            if (text) send(Module._mivo_text_entry_typed, text);
        }, true);
    }
    state.canvas = document.querySelector(UTF8ToString(selector));
});

// The rectangle is in pixels of the canvas's drawing buffer, measured from its top left corner.
// Does nothing until mivo_text_entry_install has run.
EM_JS(void, mivo_text_entry_switch, (int on, float x, float y, float w, float h), {
    var state = Module.mivoTextEntry;
    if (!state) return;
    var el = state.el;
    state.active = !!on;
    if (!on) {
        // Switching off abandons a composition in progress and any undelivered text; the blur is
        // what lets a phone put its keyboard away.
        state.composing = false;
        el.value = "";
        if (document.activeElement === el) el.blur();
        el.style.top = "-100px";
        return;
    }
    var canvas = state.canvas;
    if (canvas && w > 0 && canvas.width > 0 && canvas.height > 0) {
        var box = canvas.getBoundingClientRect();
        // From drawing-buffer pixels to CSS pixels: a canvas 1440 pixels wide shown 720 wide gives
        // sx = 0.5, so a field at x = 100 starts 50 to the right of the canvas's left edge.
        var sx = box.width / canvas.width, sy = box.height / canvas.height;
        el.style.left = (box.left + x * sx) + "px";
        el.style.top = (box.top + y * sy) + "px";
        el.style.width = Math.max(1, w * sx) + "px";
        el.style.height = Math.max(1, h * sy) + "px";
    }
    el.value = "";
    el.focus({ preventScroll: true });
});

// Leaves the element and its listeners on the page for the next install; with active false they
// deliver nothing.
EM_JS(void, mivo_text_entry_remove, (), {
    var state = Module.mivoTextEntry;
    if (!state) return;
    state.active = false;
    state.canvas = null;
    if (document.activeElement === state.el) state.el.blur();
});

EM_JS(int, mivo_text_entry_focused, (), {
    var state = Module.mivoTextEntry;
    return state && state.active && document.activeElement === state.el ? 1 : 0;
});
// clang-format on

extern "C" {

EMSCRIPTEN_KEEPALIVE void mivo_text_entry_typed(const char* text) {
    engine::Director::getInstance().getTextInput().deliverText(text);
}

EMSCRIPTEN_KEEPALIVE void mivo_text_entry_composed(const char* text) {
    engine::Director::getInstance().getTextInput().deliverComposition(text);
}

/// 1: Backspace, 2: Delete.
EMSCRIPTEN_KEEPALIVE void mivo_text_entry_key(int key) {
    // Sent as an ordinary key press, so the field handles it the same way as a key from the
    // window's handler.
    engine::KeyEvent press;
    press.key = key == 1 ? engine::Key::Backspace : engine::Key::Delete;
    engine::Director::getInstance().getKeyboardDispatcher().dispatchKey(press);
}

}  // extern "C"

namespace engine::web {

// Installs first, because the switch returns without effect while there is no page state.
WebTextEntry::WebTextEntry(const std::string& selector) {
    mivo_text_entry_install(selector.c_str());
    Director::getInstance().getTextInput().setPlatformSwitch([](bool on, const Rect& area) {
        mivo_text_entry_switch(on ? 1 : 0, area.minX(), area.minY(), area.size.width,
                               area.size.height);
    });
}

WebTextEntry::~WebTextEntry() {
    // The switch goes first, so TextInput can no longer focus the element once it is released.
    Director::getInstance().getTextInput().setPlatformSwitch(nullptr);
    mivo_text_entry_remove();
}

bool WebTextEntry::hasFocus() {
    return mivo_text_entry_focused() != 0;
}

}  // namespace engine::web
