/*
 * Fills the one process-wide table of GL entry points from the current context. load() expands the
 * function list into one lookup per entry and carries on after a missing one, so a single run logs
 * them all.
 */
#include "engine/backend/sdl/GlFunctions.h"

#ifdef __EMSCRIPTEN__
#include <emscripten/html5.h>
#else
#include <SDL2/SDL.h>
#endif

#include "engine/core/Log.h"

namespace engine::sdl {

GlFunctions& gl() {
    static GlFunctions functions;
    return functions;
}

bool GlFunctions::load() {
    bool ok = true;
#ifdef __EMSCRIPTEN__
#define MIVO_GL_PROC(name) emscripten_webgl_get_proc_address("gl" #name)
#else
#define MIVO_GL_PROC(name) SDL_GL_GetProcAddress("gl" #name)
#endif
#define MIVO_GL_LOAD(type, name)                                                        \
    name = reinterpret_cast<type>(MIVO_GL_PROC(name));                                  \
    if (name == nullptr) {                                                              \
        log("GL: the context has no entry point gl%s; the renderer cannot run", #name); \
        ok = false;                                                                     \
    }
    MIVO_GL_FUNCTIONS(MIVO_GL_LOAD)
#undef MIVO_GL_LOAD
    BlitFramebuffer = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(MIVO_GL_PROC(BlitFramebuffer));
#undef MIVO_GL_PROC
    contextAlive = ok;
    // Counted even when loading failed, so handles made in the earlier context stop matching
    // either way.
    ++generation;
    return ok;
}

}  // namespace engine::sdl
