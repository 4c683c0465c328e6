#pragma once
// A screen program's optional language: `program OUTPUT_DIR [zh|en]` shoots
// the texts and pictures of that language (the game's own without one).
// Header only, for the screen programs (they link the game).

#include <cstdio>
#include <optional>

#include "data/GameSettings.h"
#include "data/GameText.h"

namespace mivo::test {

/// Applies the language of argv[2] when there is one and returns the argument
/// count without it; a language that is neither is said and leaves the count
/// as it was (the usage follows).
inline int takeScreenLanguage(int argc, char** argv) {
    if (argc != 3) {
        return argc;
    }
    const std::optional<Language> language = gametext::parseLanguage(argv[2]);
    if (!language) {
        std::fprintf(stderr, "%s: the language is zh or en, not '%s'\n", argv[0], argv[2]);
        return argc;
    }
    gamesettings::applyLanguage(*language);
    return 2;
}

}  // namespace mivo::test
