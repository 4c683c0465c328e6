/*
 * Talks to the X server through the display and window handles SDL holds, to detect a missing
 * window manager, place a window and set its title. Each public function fetches those handles
 * first, then looks up its Xlib calls by name at run time and gives up with false if one is not
 * found. Built without SDL's X11 support, all three return false.
 */
#include "engine/backend/sdl/X11Window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

namespace engine::sdl {

namespace {

#if defined(SDL_VIDEO_DRIVER_X11)
struct X11Window {
    Display* display = nullptr;
    ::Window window = 0;
};

bool x11WindowOf(SDL_Window* window, X11Window& out) {
    SDL_SysWMinfo info;
    // SDL reads this version to know the struct's layout, so it must be set before the query.
    SDL_VERSION(&info.version);
    // The subsystem is tested before the x11 member is read, since info.info is a union.
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr) {
        return false;
    }
    out.display = info.info.x11.display;
    out.window = info.info.x11.window;
    return true;
}

template <typename Function>
Function xlib(const char* name) {
    // Null when no loaded library offers the symbol, so callers test before calling.
    return reinterpret_cast<Function>(dlsym(RTLD_DEFAULT, name));
}
#endif

}  // namespace

bool lacksWindowManager(SDL_Window* window) {
#if defined(SDL_VIDEO_DRIVER_X11)
    X11Window x;
    if (!x11WindowOf(window, x)) {
        return false;
    }
    using InternAtom = Atom (*)(Display*, const char*, int);
    using GetProperty = int (*)(Display*, ::Window, Atom, long, long, int, Atom, Atom*, int*,
                                unsigned long*, unsigned long*, unsigned char**);
    using Free = int (*)(void*);
    auto intern = xlib<InternAtom>("XInternAtom");
    auto get = xlib<GetProperty>("XGetWindowProperty");
    auto release = xlib<Free>("XFree");
    if (intern == nullptr || get == nullptr || release == nullptr) {
        return false;  // nothing to do it with: leave it to SDL
    }
    // "only if exists": an atom nobody made means no manager ever named itself.
    const Atom check = intern(x.display, "_NET_SUPPORTING_WM_CHECK", 1);
    if (check == 0) {
        return true;
    }
    Atom type = 0;
    int format = 0;
    unsigned long count = 0;
    unsigned long after = 0;
    unsigned char* data = nullptr;
    // Reads one item from offset 0 and leaves the property in place.
    const int status = get(x.display, DefaultRootWindow(x.display), check, 0, 1, 0, XA_WINDOW,
                           &type, &format, &count, &after, &data);
    // A missing property still returns Success, with type None and count 0, so status alone proves
    // nothing.
    const bool named = status == Success && type == XA_WINDOW && count == 1;
    if (data != nullptr) {
        release(data);
    }
    return !named;
#else
    (void)window;
    return false;
#endif
}

bool placeOnX11(SDL_Window* window, int x, int y, int width, int height) {
#if defined(SDL_VIDEO_DRIVER_X11)
    X11Window w;
    // The sizes are cast to unsigned below, where -1 would become a huge width; X rejects zero.
    if (!x11WindowOf(window, w) || width <= 0 || height <= 0) {
        return false;
    }
    using MoveResize = int (*)(Display*, ::Window, int, int, unsigned, unsigned);
    using Sync = int (*)(Display*, int);
    auto moveResize = xlib<MoveResize>("XMoveResizeWindow");
    auto sync = xlib<Sync>("XSync");
    if (moveResize == nullptr || sync == nullptr) {
        return false;
    }
    moveResize(w.display, w.window, x, y, static_cast<unsigned>(width),
               static_cast<unsigned>(height));
    // Waits until the server has handled the move; 0 keeps queued events for SDL.
    sync(w.display, 0);
    return true;
#else
    (void)window;
    (void)x;
    (void)y;
    (void)width;
    (void)height;
    return false;
#endif
}

bool setX11Title(SDL_Window* window, const std::string& title) {
#if defined(SDL_VIDEO_DRIVER_X11)
    X11Window w;
    if (!x11WindowOf(window, w)) {
        return false;
    }
    using InternAtom = Atom (*)(Display*, const char*, int);
    using ChangeProperty =
        int (*)(Display*, ::Window, Atom, Atom, int, int, const unsigned char*, int);
    using Flush = int (*)(Display*);
    auto intern = xlib<InternAtom>("XInternAtom");
    auto change = xlib<ChangeProperty>("XChangeProperty");
    auto flush = xlib<Flush>("XFlush");
    if (intern == nullptr || change == nullptr || flush == nullptr) {
        return false;
    }
    const Atom name = intern(w.display, "_NET_WM_NAME", 0);
    const Atom utf8 = intern(w.display, "UTF8_STRING", 0);
    // Format 8 makes the length a count of bytes, not characters: "é" in UTF-8 counts as 2.
    change(w.display, w.window, name, utf8, 8, PropModeReplace,
           reinterpret_cast<const unsigned char*>(title.data()), static_cast<int>(title.size()));
    // Sends the buffered request without waiting for the server.
    flush(w.display);
    return true;
#else
    (void)window;
    (void)title;
    return false;
#endif
}

}  // namespace engine::sdl
