/*
 * Looks the key's name up as a keycode, then sends the window a press and a release over the X
 * connection SDL holds. Both checks come before the first X request, so a false return leaves the
 * focus as it was.
 */
#include "X11Keys.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <X11/Xlib.h>

namespace sdltest {

bool pressOnX11Window(SDL_Window* window, const std::string& keysym, std::string& error) {
    SDL_SysWMinfo info;
    // SDL checks this version before it fills the struct, so it must be set first.
    SDL_VERSION(&info.version);
    if (window == nullptr || !SDL_GetWindowWMInfo(window, &info) ||
        info.subsystem != SDL_SYSWM_X11) {
        error = "not an X11 window";
        return false;
    }
    Display* display = info.info.x11.display;
    ::Window target = info.info.x11.window;
    const KeySym symbol = XStringToKeysym(keysym.c_str());
    if (symbol == NoSymbol) {
        error = "no key named " + keysym;
        return false;
    }
    XSetInputFocus(display, target, RevertToParent, CurrentTime);
    XKeyEvent event{};
    event.display = display;
    event.window = target;
    event.root = DefaultRootWindow(display);
    event.subwindow = None;
    event.time = CurrentTime;
    event.same_screen = True;
    event.keycode = XKeysymToKeycode(display, symbol);
    for (int type : {KeyPress, KeyRelease}) {
        event.type = type;
        XSendEvent(display, target, True, KeyPressMask | KeyReleaseMask,
                   reinterpret_cast<XEvent*>(&event));
    }
    // Xlib buffers requests; unflushed, the events could wait for a later call.
    XFlush(display);
    return true;
}

}  // namespace sdltest
