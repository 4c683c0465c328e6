#pragma once
// SettingsStorage: the game's settings file kept in the page's local
// storage (key "mivo.settings", or "mivo.settings.NAME" for the profile
// NAME: two tabs, two players), in the file's own format. Before the
// settings are read the stored text is written to the file in the
// program's memory file system; while the game runs, every write of the
// file (the game saves through the key-value store as on the desktop) is
// copied back at once — the account's key must be stored before the
// server hears of it — and a change is looked for once a second and when
// the page is hidden as well.
//
// Main thread only.

#include <string>

class SettingsStorage {
  public:
    static constexpr const char* kStorageKey = "mivo.settings";

    SettingsStorage(std::string path, const std::string& profile)
        : path_(std::move(path)),
          key_(profile.empty() ? kStorageKey : std::string(kStorageKey) + "." + profile) {}

    /// Writes the stored text (if any) to the file; false when it cannot.
    bool restore();
    /// Copies the file to the storage if it changed since the last call.
    void saveIfChanged();

  private:
    std::string path_;
    std::string key_;
    std::string saved_;
};
