#pragma once
// BareX11: what a window needs on an X server where no window manager runs
// (a bare Xvfb, a kiosk's X). There nobody answers the fullscreen request
// SDL sends, so SDL believes the window fullscreen while the X server keeps
// it at its old size; the window is then moved and sized by the program
// itself. Xlib is taken from the process (SDL's X11 driver loaded it), so
// this library does not link it. Main thread, as all of the window's X calls.

struct SDL_Window;

namespace engine::sdl {

/// True when `window` is an X11 window and the X server names no window
/// manager (no `_NET_SUPPORTING_WM_CHECK` window on the root). False
/// elsewhere (Wayland, another driver, a manager that answers).
bool lacksWindowManager(SDL_Window* window);

/// Moves and sizes `window` on the X server at once (in X pixels), and
/// waits until the server has done it. False when it is not an X11 window.
bool placeOnX11(SDL_Window* window, int x, int y, int width, int height);

}  // namespace engine::sdl
