/*
 * Mirrors a settings file in the browser's local storage. restore() writes the stored text to the
 * file, and saveIfChanged() copies the file back when it differs from saved_, the text last known
 * to be in the storage.
 */
#include "app/web/SettingsStorage.h"

#include <emscripten/emscripten.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "engine/core/Log.h"

// clang-format off
EM_JS(char*, mivo_storage_get, (const char* key), {
    var value = null;
    try { value = window.localStorage.getItem(UTF8ToString(key)); } catch (e) {}
    if (value === null) return 0;
    var size = lengthBytesUTF8(value) + 1;
    var out = _malloc(size);
    if (out) stringToUTF8(value, out, size);
    return out;
});

EM_JS(int, mivo_storage_set, (const char* key, const char* value), {
    try { window.localStorage.setItem(UTF8ToString(key), UTF8ToString(value)); return 1; }
    catch (e) { console.log("Settings: the page's storage refused them (" + e.message + ")"); return 0; }
});
// clang-format on

namespace {

bool readWhole(const std::string& path, std::string& out) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        return false;
    }
    std::ostringstream text;
    text << in.rdbuf();
    out = text.str();
    return true;
}

}  // namespace

bool SettingsStorage::restore() {
    char* stored = mivo_storage_get(key_.c_str());
    if (stored == nullptr) {
        return true;  // a first visit: the defaults
    }
    std::string text(stored);
    std::free(stored);
    std::error_code ignored;
    // A failure here is ignored because opening the file below then fails and is reported.
    std::filesystem::create_directories(std::filesystem::path(path_).parent_path(), ignored);
    std::ofstream out(path_, std::ios::binary | std::ios::trunc);
    out << text;
    if (!out) {
        engine::log("Settings: cannot write '%s' from the page's storage", path_.c_str());
        return false;
    }
    // Remembered so that the first save does not write the same text back.
    saved_ = std::move(text);
    return true;
}

void SettingsStorage::saveIfChanged() {
    std::string text;
    // A file that cannot be opened leaves the stored settings as they are.
    if (!readWhole(path_, text) || text == saved_) {
        return;
    }
    // saved_ moves on only when the storage took the text; after a refusal, such as a full quota,
    // the next call tries again.
    if (mivo_storage_set(key_.c_str(), text.c_str()) != 0) {
        saved_ = std::move(text);
    }
}
