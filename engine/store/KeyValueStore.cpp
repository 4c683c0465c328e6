#include "engine/store/KeyValueStore.h"

#include <climits>
#include <cstdio>
#include <utility>

#include "engine/core/Log.h"
#include "engine/store/AtomicFile.h"

namespace engine {
namespace {

// The names follow the order of the variant's alternatives, as does the switch in getText(); a
// change of that order must be made in all these places.
const char* typeName(const SettingValue& value) {
    static const char* kNames[] = {"a bool", "an integer", "a number", "a string"};
    return kNames[value.index()];
}

// A static inside a function is built on first use, so the slot is ready even if called during the
// start-up of other static objects.
std::unique_ptr<KeyValueStore>& installedStore() {
    static std::unique_ptr<KeyValueStore> store;
    return store;
}

}  // namespace

KeyValueStore::KeyValueStore(std::string filePath) : path_(std::move(filePath)) {
    load();
}

// On any failure the map stays empty and loaded_ stays false, so the store is still usable. The
// values are moved in only after the whole text has parsed, so a damaged file does not leave half
// its settings behind.
void KeyValueStore::load() {
    if (path_.empty()) {
        return;
    }
    std::string text;
    std::string error;
    bool missing = false;
    if (!readSmallFile(path_, kMaxFileBytes, text, missing, error)) {
        if (missing) {
            log("KeyValueStore: no settings file \"%s\" yet; using defaults", path_.c_str());
        } else {
            log("KeyValueStore: %s; using defaults", error.c_str());
        }
        return;
    }
    settings_file::ParseResult parsed = settings_file::parse(text);
    if (!parsed.ok) {
        log("KeyValueStore: settings file \"%s\" is damaged (%s); using defaults", path_.c_str(),
            parsed.error.c_str());
        return;
    }
    values_ = std::move(parsed.values);
    loaded_ = true;
}

// A missing key gives null silently, a key of another type gives null with a log line. The pointer
// leads into the map, so it must not be kept across a set or a remove.
template <typename T>
const T* KeyValueStore::find(const std::string& key, const char* asked) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        return nullptr;
    }
    const T* value = std::get_if<T>(&it->second);
    if (value == nullptr) {
        log("KeyValueStore: \"%s\" holds %s, read as %s; using the default", key.c_str(),
            typeName(it->second), asked);
    }
    return value;
}

bool KeyValueStore::getBool(const std::string& key, bool defaultValue) const {
    const bool* v = find<bool>(key, "a bool");
    return v != nullptr ? *v : defaultValue;
}

std::int64_t KeyValueStore::getInt64(const std::string& key, std::int64_t defaultValue) const {
    const std::int64_t* v = find<std::int64_t>(key, "an integer");
    return v != nullptr ? *v : defaultValue;
}

int KeyValueStore::getInt(const std::string& key, int defaultValue) const {
    const std::int64_t* v = find<std::int64_t>(key, "an integer");
    if (v == nullptr) {
        return defaultValue;
    }
    // Integers are stored with 64 bits, so a valid entry may not fit an int: with a 32-bit int,
    // 3000000000 exceeds 2147483647 and yields the default instead of being cut.
    if (*v < INT_MIN || *v > INT_MAX) {
        log("KeyValueStore: \"%s\" = %lld is out of range; using the default", key.c_str(),
            static_cast<long long>(*v));
        return defaultValue;
    }
    return static_cast<int>(*v);
}

double KeyValueStore::getDouble(const std::string& key, double defaultValue) const {
    auto it = values_.find(key);
    if (it != values_.end()) {
        // Integers are tried first because find<double>() would log them as a type mismatch; a
        // stored 2 thus reads as 2.0. Beyond 2^53 the conversion may round.
        if (const auto* i = std::get_if<std::int64_t>(&it->second)) {
            return static_cast<double>(*i);
        }
    }
    const double* v = find<double>(key, "a number");
    return v != nullptr ? *v : defaultValue;
}

float KeyValueStore::getFloat(const std::string& key, float defaultValue) const {
    return static_cast<float>(getDouble(key, static_cast<double>(defaultValue)));
}

std::string KeyValueStore::getString(const std::string& key,
                                     const std::string& defaultValue) const {
    const std::string* v = find<std::string>(key, "a string");
    return v != nullptr ? *v : defaultValue;
}

// Gives any type as text, without the type check of the other getters, which is the form Config
// needs for its own parsing.
std::optional<std::string> KeyValueStore::getText(const std::string& key) const {
    auto it = values_.find(key);
    if (it == values_.end()) {
        return std::nullopt;
    }
    const SettingValue& v = it->second;
    switch (v.index()) {
        case 0:
            return std::string(std::get<bool>(v) ? "1" : "0");
        case 1:
            return std::to_string(std::get<std::int64_t>(v));
        case 2: {
            char buffer[40];
            // Seventeen significant digits bring a double back exactly when parsed, at the price
            // of forms such as 0.10000000000000001 for 0.1. The longest result has 24 characters,
            // well within the buffer.
            std::snprintf(buffer, sizeof buffer, "%.17g", std::get<double>(v));
            return std::string(buffer);
        }
        default:
            return std::get<std::string>(v);
    }
}

bool KeyValueStore::setBool(const std::string& key, bool value) {
    return set(key, value);
}

bool KeyValueStore::setInt(const std::string& key, std::int64_t value) {
    return set(key, value);
}

bool KeyValueStore::setDouble(const std::string& key, double value) {
    return set(key, value);
}

bool KeyValueStore::setString(const std::string& key, const std::string& value) {
    return set(key, value);
}

bool KeyValueStore::remove(const std::string& key) {
    // Removing an absent key is a success and does not touch the file.
    if (values_.erase(key) == 0) {
        return true;
    }
    return write();
}

bool KeyValueStore::update(const SettingMap& set, const std::vector<std::string>& removed) {
    if (set.count(std::string()) > 0) {
        log("KeyValueStore: an empty key is not stored");
        return false;
    }
    for (const auto& [key, value] : set) {
        values_[key] = value;
    }
    for (const std::string& key : removed) {
        values_.erase(key);
    }
    return write();
}

bool KeyValueStore::set(const std::string& key, SettingValue value) {
    if (key.empty()) {
        log("KeyValueStore: an empty key is not stored");
        return false;
    }
    // Memory changes before the file does. If the save fails, the getters already return the new
    // value although the result is false, and the next successful write saves it too.
    values_[key] = std::move(value);
    return write();
}

bool KeyValueStore::write() {
    if (path_.empty()) {
        return true;
    }
    std::string error;
    bool ok = writeFileAtomically(path_, settings_file::serialize(values_), error);
    if (!ok) {
        log("KeyValueStore: settings not saved: %s", error.c_str());
        return false;
    }
    if (!error.empty()) {
        log("KeyValueStore: %s", error.c_str());
    }
    ++writes_;
    if (written_) {
        written_();
    }
    return true;
}

KeyValueStore& KeyValueStore::getInstance() {
    // The fallback store keeps what is set in it, but nothing is carried over when a real store is
    // installed later.
    static KeyValueStore memoryOnly{std::string()};
    std::unique_ptr<KeyValueStore>& store = installedStore();
    return store ? *store : memoryOnly;
}

// Ownership of the previous store passes to the caller, so references to it from getInstance()
// stay valid only while the caller keeps it. Passing null brings the memory-only store back.
std::unique_ptr<KeyValueStore> KeyValueStore::setInstance(std::unique_ptr<KeyValueStore> store) {
    return std::exchange(installedStore(), std::move(store));
}

}  // namespace engine
