/*
 * Shows a rectangle of the GLX back buffer in the window without a swap, after checking that the
 * window can work this way. create tests the renderer's name, the X11 window, the GLX context, the
 * extension and the Xlib symbols in turn, and builds an object only when all pass, so present
 * calls its function pointers unchecked. present and the error handler it installs share one
 * file-level counter, so copies must not overlap.
 */
#include "engine/backend/sdl/SubBufferPresenter.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>
#include <dlfcn.h>

#include <atomic>
#include <cstring>

namespace engine::sdl {

namespace {

constexpr const char* kExtension = "GLX_MESA_copy_sub_buffer";

// Xlib's error handler takes no context: the refusals seen while a copy
// is trapped (main thread only, as all of the window's X calls).
std::atomic<int> refusedRequests{0};

// Xlib ignores the returned value; what matters is that the handler returns, so the program goes
// on.
int countRefusal(void* /*display*/, void* /*event*/) {
    refusedRequests.fetch_add(1);
    return 0;
}

// A bare substring search would also accept a longer name containing this one, so a hit counts
// only with a space or the string's edge on both sides. Looking for "GLX_foo" in "GLX_foo_bar
// GLX_foo", the first hit is followed by '_' and skipped; the second ends the list and matches.
bool hasExtension(const char* list, const char* name) {
    if (list == nullptr) {
        return false;
    }
    const std::size_t length = std::strlen(name);
    for (const char* p = std::strstr(list, name); p != nullptr; p = std::strstr(p + 1, name)) {
        const bool starts = p == list || p[-1] == ' ';
        const bool ends = p[length] == '\0' || p[length] == ' ';
        if (starts && ends) {
            return true;
        }
    }
    return false;
}

}  // namespace

bool SubBufferPresenter::isSoftwareRenderer(const std::string& glRenderer) {
    for (const char* name : {"llvmpipe", "softpipe", "Software Rasterizer"}) {
        if (glRenderer.find(name) != std::string::npos) {
            return true;
        }
    }
    return false;
}

std::unique_ptr<SubBufferPresenter> SubBufferPresenter::create(SDL_Window* window,
                                                               const std::string& glRenderer,
                                                               std::string& why) {
#if defined(SDL_VIDEO_DRIVER_X11)
    if (!isSoftwareRenderer(glRenderer)) {
        why = "a GPU driver";
        return nullptr;
    }
    SDL_SysWMinfo info;
    // SDL compares this version with its own before filling the struct, so it must be set before
    // the call.
    SDL_VERSION(&info.version);
    if (window == nullptr || SDL_GetWindowWMInfo(window, &info) != SDL_TRUE ||
        info.subsystem != SDL_SYSWM_X11 || info.info.x11.display == nullptr) {
        why = "not an X11 window";
        return nullptr;
    }
    using CurrentContext = void* (*)();
    using QueryExtensions = const char* (*)(Display*, int);
    auto current = reinterpret_cast<CurrentContext>(SDL_GL_GetProcAddress("glXGetCurrentContext"));
    auto query =
        reinterpret_cast<QueryExtensions>(SDL_GL_GetProcAddress("glXQueryExtensionsString"));
    auto copy = reinterpret_cast<CopySubBuffer>(SDL_GL_GetProcAddress("glXCopySubBufferMESA"));
    if (current == nullptr || current() == nullptr || query == nullptr) {
        why = "not a GLX context";
        return nullptr;
    }
    Display* display = info.info.x11.display;
    // A non-null address is no proof of support, as GLX may return one for a function the driver
    // lacks; the extension list decides.
    if (copy == nullptr || !hasExtension(query(display, DefaultScreen(display)), kExtension)) {
        why = std::string("no ") + kExtension;
        return nullptr;
    }
    // Xlib is in the process with SDL's X11 driver; taken from there so that
    // this library does not link it.
    auto setHandler = reinterpret_cast<SetErrorHandler>(dlsym(RTLD_DEFAULT, "XSetErrorHandler"));
    auto sync = reinterpret_cast<Sync>(dlsym(RTLD_DEFAULT, "XSync"));
    if (setHandler == nullptr || sync == nullptr) {
        why = "Xlib's entry points not found";
        return nullptr;
    }
    // The constructor is private and out of std::make_unique's reach, hence the plain new.
    std::unique_ptr<SubBufferPresenter> presenter(new SubBufferPresenter());
    presenter->display_ = display;
    presenter->drawable_ = info.info.x11.window;
    presenter->copy_ = copy;
    presenter->setErrorHandler_ = setHandler;
    presenter->sync_ = sync;
    return presenter;
#else
    (void)window;
    (void)glRenderer;
    why = "built without X11";
    return nullptr;
#endif
}

bool SubBufferPresenter::present(int x, int y, int width, int height) {
    if (width <= 0 || height <= 0) {
        return true;
    }
    refusedRequests.store(0);
    // The handler is process-wide, so it is replaced only for this copy. Putting the old one back
    // before the sync would let a late error reach it.
    const ErrorHandler previous = setErrorHandler_(&countRefusal);
    copy_(display_, drawable_, x, y, width, height);
    sync_(display_, 0);  // the copy's errors arrive by the end of this round trip
    setErrorHandler_(previous);
    return refusedRequests.load() == 0;
}

}  // namespace engine::sdl
