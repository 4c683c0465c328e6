/*
 * Carries a running fight across a page reload through the browser's session storage. take() reads
 * the stored text, clears the key, then parses the text and drops a note of another uid; keep()
 * turns the running scene's note into text and writes it when it differs from saved_. An empty
 * text means no fight and removes the key.
 */
#include "app/web/FightStorage.h"

#include <emscripten/emscripten.h>

#include <cstdlib>

#include "engine/core/Log.h"
#include "match/GamePKScene.h"

// clang-format off
EM_JS(char*, mivo_session_get, (const char* key), {
    var value = null;
    try { value = window.sessionStorage.getItem(UTF8ToString(key)); } catch (e) {}
    if (value === null) return 0;
    var size = lengthBytesUTF8(value) + 1;
    var out = _malloc(size);
    if (out) stringToUTF8(value, out, size);
    return out;
});

EM_JS(void, mivo_session_set, (const char* key, const char* value), {
    try {
        var text = UTF8ToString(value);
        if (text === "") window.sessionStorage.removeItem(UTF8ToString(key));
        else window.sessionStorage.setItem(UTF8ToString(key), text);
    } catch (e) { console.warn("web: the page's session storage refused the fight (" + e.message + ")"); }
});
// clang-format on

std::optional<FightRejoin> FightStorage::take(int uid) {
    char* stored = mivo_session_get(kStorageKey);
    if (stored == nullptr) {
        return std::nullopt;
    }
    const std::string text(stored);
    std::free(stored);
    // Cleared before parsing, so a note that is broken or another uid's goes too. The key now
    // agrees with saved_, which starts empty.
    mivo_session_set(kStorageKey, "");
    std::string error;
    std::optional<FightRejoin> note = FightRejoin::fromText(text, error);
    if (!note) {
        engine::log("FightStorage: the stored fight is not taken up: %s", error.c_str());
    } else if (note->me.uid != uid) {
        engine::log("FightStorage: the stored fight is uid %d's, not %d's", note->me.uid, uid);
        note.reset();
    }
    return note;
}

void FightStorage::keep(engine::Scene* running) {
    std::string text;
    if (auto* fight = dynamic_cast<GamePKScene*>(running)) {
        if (std::optional<FightRejoin> note = fight->rejoinNote()) {
            text = note->toText();
        }
    }
    // This runs after every frame; the comparison limits storage calls to frames where the note
    // changed.
    if (text != saved_) {
        mivo_session_set(kStorageKey, text.c_str());
        saved_ = std::move(text);
    }
}
