#include "engine/backend/sdl/GlFunctions.h"

#include <SDL2/SDL.h>

#include "engine/core/Log.h"

namespace engine::sdl {

GlFunctions& gl() {
    static GlFunctions functions;
    return functions;
}

bool GlFunctions::load() {
    bool ok = true;
#define MIVO_GL_LOAD(type, name)                                                        \
    name = reinterpret_cast<type>(SDL_GL_GetProcAddress("gl" #name));                   \
    if (name == nullptr) {                                                              \
        log("GL: the context has no entry point gl%s; the renderer cannot run", #name); \
        ok = false;                                                                     \
    }
    MIVO_GL_FUNCTIONS(MIVO_GL_LOAD)
#undef MIVO_GL_LOAD
    contextAlive = ok;
    ++generation;
    return ok;
}

}  // namespace engine::sdl
