#pragma once
// KeyEvent: a key press as the engine sees it. Only the keys the game acts
// on have names; the backend maps everything else to Key::Other. Repeats of
// a held key arrive as further presses with `repeat` set.

namespace engine {

enum class Key {
    Other,
    Left,
    Right,
    Up,
    Down,
    Enter,
    Space,
    Escape,
    Tab,
    M,
    F11,
    // Editing keys: a focused text field uses them, nothing else does.
    Backspace,
    Delete,
    Home,
    End,
};

struct KeyEvent {
    Key key = Key::Other;
    bool shift = false;
    bool alt = false;
    bool repeat = false;
};

}  // namespace engine
