#pragma once
// SettingsStorage: the game's settings file kept in the page's local
// storage (key "mivo.settings"), in the file's own format. Before the
// settings are read the stored text is written to the file in the
// program's memory file system; while the game runs, a change of the file
// (the game saves through the key-value store as on the desktop) is copied
// back, checked once a second and when the page is hidden.
//
// Main thread only.

#include <string>

class SettingsStorage {
  public:
    static constexpr const char* kStorageKey = "mivo.settings";

    explicit SettingsStorage(std::string path) : path_(std::move(path)) {}

    /// Writes the stored text (if any) to the file; false when it cannot.
    bool restore();
    /// Copies the file to the storage if it changed since the last call.
    void saveIfChanged();

  private:
    std::string path_;
    std::string saved_;
};
