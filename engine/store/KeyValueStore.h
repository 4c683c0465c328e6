#pragma once
// KeyValueStore: the player's persisted settings — typed values under string
// keys, in one file (format: SettingsFileFormat.h) in a folder that is a
// setting.
//
// - The file is read once, when the store is made. A missing, cut-short or
//   garbled file gives the defaults (every get returns its default) and
//   exactly one log line naming the file and what is wrong; it is never a
//   crash, and the file is left as it is until the next set.
// - Every set writes the whole file at once, atomically (AtomicFile.h), so a
//   crash or a kill at any moment leaves the old or the new file. The next
//   set after a broken file writes a good one (it repairs it). A set whose
//   write fails keeps the value in memory, logs one line and returns false.
// - A get of a key stored with another type returns the default and logs a
//   line naming the key; the one conversion made is integer → double.
//   An integer outside the range of int returns the default for getInt.
// - A store made with an empty path keeps values in memory only.
//
// Threads: main thread only (the game's sound switches and the start-up
// configuration both run there).

#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "engine/store/SettingsFileFormat.h"

namespace engine {

class KeyValueStore {
  public:
    /// The largest file read; anything larger counts as garbled.
    static constexpr std::size_t kMaxFileBytes = 1024 * 1024;

    /// Reads `filePath` now (empty: memory only).
    explicit KeyValueStore(std::string filePath);

    bool getBool(const std::string& key, bool defaultValue) const;
    int getInt(const std::string& key, int defaultValue) const;
    std::int64_t getInt64(const std::string& key, std::int64_t defaultValue) const;
    float getFloat(const std::string& key, float defaultValue) const;
    double getDouble(const std::string& key, double defaultValue) const;
    std::string getString(const std::string& key, const std::string& defaultValue) const;
    bool hasKey(const std::string& key) const { return values_.count(key) > 0; }
    /// The stored value as text whatever its type ("1"/"0" for booleans);
    /// nothing when absent. For the configuration layer.
    std::optional<std::string> getText(const std::string& key) const;

    /// Each returns whether the file now holds the value.
    bool setBool(const std::string& key, bool value);
    bool setInt(const std::string& key, std::int64_t value);
    bool setFloat(const std::string& key, float value) {
        return setDouble(key, static_cast<double>(value));
    }
    bool setDouble(const std::string& key, double value);
    bool setString(const std::string& key, const std::string& value);
    bool remove(const std::string& key);
    /// Sets the `set` values and removes the `removed` keys in one write: the
    /// file holds all of it or, when the write fails, none of it (memory
    /// keeps it all, as for a single set). For values that are only good
    /// together.
    bool update(const SettingMap& set, const std::vector<std::string>& removed = {});

    const std::string& filePath() const { return path_; }
    /// Whether the file read at start-up was good (a missing file is not).
    bool loadedFromFile() const { return loaded_; }
    /// Called after each successful file write (a page copies the file to
    /// its storage at once). Null: none.
    void setWrittenListener(std::function<void()> listener) { written_ = std::move(listener); }
    /// Successful file writes so far (tests count what a caller persisted).
    std::uint64_t writeCount() const { return writes_; }

    /// Main thread. The installed store; a memory-only one when none was
    /// installed.
    static KeyValueStore& getInstance();
    /// Main thread. Installs `store` (null: back to memory only); returns the
    /// previous one.
    static std::unique_ptr<KeyValueStore> setInstance(std::unique_ptr<KeyValueStore> store);

  private:
    void load();
    bool set(const std::string& key, SettingValue value);
    bool write();
    template <typename T>
    const T* find(const std::string& key, const char* asked) const;

    std::string path_;
    SettingMap values_;
    bool loaded_ = false;
    std::uint64_t writes_ = 0;
    std::function<void()> written_;
};

}  // namespace engine
