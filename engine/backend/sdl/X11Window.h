#pragma once
// X11Window: what an SDL window on X11 needs done beside SDL.
//   - On an X server where no window manager runs (a bare Xvfb, a kiosk's
//     X) nobody answers the fullscreen request SDL sends, so SDL believes
//     the window fullscreen while the X server keeps it at its old size; the
//     window is then moved and sized by the program itself.
//   - SDL writes the UTF-8 title (_NET_WM_NAME) only where Xlib's locale
//     converts it; the game never sets a C library locale, so a title with
//     Chinese in it reached the window manager as Latin-1 bytes. It is set
//     as UTF-8 here.
// Xlib is taken from the process (SDL's X11 driver loaded it), so this
// library does not link it. Main thread, as all of the window's X calls.

#include <string>

struct SDL_Window;

namespace engine::sdl {

/// True when `window` is an X11 window and the X server names no window
/// manager (no `_NET_SUPPORTING_WM_CHECK` window on the root). False
/// elsewhere (Wayland, another driver, a manager that answers).
bool lacksWindowManager(SDL_Window* window);

/// Moves and sizes `window` on the X server at once (in X pixels), and
/// waits until the server has done it. False when it is not an X11 window.
bool placeOnX11(SDL_Window* window, int x, int y, int width, int height);

/// Sets the window's `_NET_WM_NAME` to `title` (UTF-8), as window managers
/// read it. False when it is not an X11 window.
bool setX11Title(SDL_Window* window, const std::string& title);

}  // namespace engine::sdl
