/*
 * Points XCOMPOSEFILE at the empty file, unless it is already set so or that file is unreadable.
 */
#include "engine/backend/sdl/ComposeTable.h"

#include <unistd.h>

#include <cstdlib>
#include <cstring>

#include "engine/core/Log.h"

namespace engine::sdl {

bool skipComposeTable() {
    const char* current = std::getenv("XCOMPOSEFILE");
    if (current != nullptr && std::strcmp(current, kEmptyComposeFile) == 0) {
        return true;
    }
    if (access(kEmptyComposeFile, R_OK) != 0) {
        static bool logged = false;
        if (!logged) {
            logged = true;
            log("SDL: %s cannot be read; the input method reads its compose table",
                kEmptyComposeFile);
        }
        return false;
    }
    if (current != nullptr) {
        // Logged before setenv, because replacing the variable may invalidate the string `current`
        // points to.
        log("SDL: no typed text here; the compose table '%s' (XCOMPOSEFILE) is not read", current);
    }
    // The 1 makes setenv overwrite an existing value.
    return setenv("XCOMPOSEFILE", kEmptyComposeFile, 1) == 0;
}

}  // namespace engine::sdl
