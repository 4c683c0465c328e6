#pragma once
// Real X key events for a test window: a press and a release sent to the
// window through SDL's own X connection (main thread, as SDL uses it). Kept
// apart because Xlib's macros (None, Bool …) clash with engine and gtest names.

#include <string>

struct SDL_Window;

namespace sdltest {

/// Gives `window` the input focus, then presses and releases the key named
/// `keysym` (Xlib's names: "Return", "m"). False with `error` set when the
/// window is not an X11 window or the name is unknown.
bool pressOnX11Window(SDL_Window* window, const std::string& keysym, std::string& error);

}  // namespace sdltest
