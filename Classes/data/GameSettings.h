#pragma once
// GameSettings: the game's settings (docs/settings.md lists them with
// their variables and options) and the start-up sequence that reads them.
//
// Threads: main thread (start-up).

#include <memory>
#include <string>
#include <vector>

#include "data/GameText.h"
#include "engine/store/Config.h"
#include "engine/store/EngineSettings.h"

namespace engine {
class KeyValueStore;
}

namespace gamesettings {

inline constexpr const char* kServerHost = "server.host";
inline constexpr const char* kServerPort = "server.port";
inline constexpr const char* kFollowBaseUrl = "follow.base_url";
inline constexpr const char* kFollowSigningPrefix = "follow.signing_prefix";
inline constexpr const char* kSettingsFile = "settings.file";
inline constexpr const char* kUid = "uid";
/// "zh" or "en"; none: the system's locale chooses (GameText).
inline constexpr const char* kLanguage = "language";
inline constexpr const char* kProfile = "profile";

inline constexpr int kDefaultServerPort = 59422;

/// The settings with their defaults; the settings file's default place
/// follows XDG_DATA_HOME / HOME as `env` gives them.
std::vector<engine::SettingSpec> gameSettingSpecs(const engine::Config::EnvLookup& env);

/// "$XDG_DATA_HOME/MivoGame/settings.kv", else
/// "$HOME/.local/share/MivoGame/settings.kv", else "settings.kv"; with a
/// profile, "profiles/NAME/settings.kv" in the same folder.
std::string defaultSettingsFilePath(const engine::Config::EnvLookup& env,
                                    const std::string& profile = "");

/// A profile's name: 1 to 32 letters, digits, '-' or '_' (it becomes a
/// folder's name).
bool validProfileName(const std::string& name);

/// Start-up: resolves the settings file's path (default, environment,
/// command line), opens the key-value store there, then resolves every
/// setting with the file as the second source. Returns the store (the
/// caller installs it with KeyValueStore::setInstance); `rest` receives the
/// arguments that are not settings.
std::unique_ptr<engine::KeyValueStore> loadGameConfig(engine::Config& config,
                                                      const engine::Config::EnvLookup& env,
                                                      const std::vector<std::string>& args,
                                                      std::vector<std::string>& rest);

/// The language to show: the `language` setting when it names one (else a
/// log line), otherwise the system's locale as `env` gives it (LC_ALL, then
/// LC_MESSAGES, then LANG; a page's is its browser's language).
Language chooseLanguage(const engine::Config& config, const engine::Config::EnvLookup& env);

/// Shows `language` from now on: the catalogue's texts and the resources'
/// pictures of that language (FileUtils' override folder).
void applyLanguage(Language language);

}  // namespace gamesettings
