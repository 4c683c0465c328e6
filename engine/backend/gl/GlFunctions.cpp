/*
 * Holds the single table of GL entry points behind gl() and fills it through the window's loader;
 * other code may call through it once load() has returned true.
 */
#include "engine/backend/gl/GlFunctions.h"

#include "engine/core/Log.h"

namespace engine::gl {

GlFunctions& gl() {
    static GlFunctions functions;
    return functions;
}

bool GlFunctions::load(GlProcLoader loader) {
    bool ok = true;
#define MIVO_GL_PROC(name) loader("gl" #name)
#define MIVO_GL_LOAD(type, name)                                                        \
    name = reinterpret_cast<type>(MIVO_GL_PROC(name));                                  \
    if ((name) == nullptr) {                                                            \
        log("GL: the context has no entry point gl%s; the renderer cannot run", #name); \
        ok = false;                                                                     \
    }
    MIVO_GL_FUNCTIONS(MIVO_GL_LOAD)
#undef MIVO_GL_LOAD
    BlitFramebuffer = reinterpret_cast<PFNGLBLITFRAMEBUFFERPROC>(MIVO_GL_PROC(BlitFramebuffer));
#undef MIVO_GL_PROC
    contextAlive = ok;
    // A failed load counts as a generation too, so handles made in the context before it turn
    // stale.
    ++generation;
    return ok;
}

}  // namespace engine::gl
