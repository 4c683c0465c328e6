#pragma once
// The catalogues behind GameText: one per language, each a list of
// (id, text) pairs, so that a catalogue reads as a table and a missing or
// doubled id is found by its test, not by a player.

#include <cstddef>

#include "data/GameText.h"

struct GameTextEntry {
    TextId id;
    const char* text;
};

struct GameTextCatalogue {
    const GameTextEntry* entries;
    std::size_t count;
};

extern const GameTextCatalogue kChineseTexts;
extern const GameTextCatalogue kEnglishTexts;
