#pragma once
// WebTextEntry: the page's text entry for the engine's TextInput. While a
// text field holds the text input, an invisible <input> element over the
// field's rectangle has the page's focus, so the browser's own text entry
// runs there: an input method composes (its candidate window opens at the
// field), a phone shows its keyboard, and committed text, the composition
// in progress and a paste (the page's `paste` event, which needs no
// permission) reach the TextInput. The element's value only carries text
// on its way: it is emptied as each piece is delivered, so the field
// itself is the one copy.
//
// Keys stay with the window's key handler (WebWindow): the editing keys
// (Backspace, Enter, arrows...) are key presses there; a printable key is
// typed text there only while the element is not focused (a click beside
// the canvas took the page's focus), else the element's `input` event
// brings it, never both.
//
// Main thread only (the browser's).

#include <string>

namespace engine::web {

class WebTextEntry {
  public:
    /// Over the canvas `selector` (e.g. "#canvas"); installs the
    /// TextInput's platform switch until destroyed.
    explicit WebTextEntry(const std::string& selector);
    ~WebTextEntry();
    WebTextEntry(const WebTextEntry&) = delete;
    WebTextEntry& operator=(const WebTextEntry&) = delete;

    /// Whether the element has the page's focus (then it delivers the
    /// typed text itself).
    static bool hasFocus();
};

}  // namespace engine::web
