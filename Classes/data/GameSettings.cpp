/*
 * Declares the game's settings as a table of specs and resolves them at start-up. gameSettingSpecs
 * builds the table, and loadGameConfig expects a Config that holds those specs: it settles the
 * profile first, then the settings file's path, then everything else with the opened store as a
 * source. chooseLanguage reads the resolved Config, so it comes after loadGameConfig, and its
 * result is what applyLanguage takes. The environment arrives as a lookup function that may be
 * empty, which the code here treats as no variables set.
 */
#include "data/GameSettings.h"

#include <climits>

#include "data/AccountSettings.h"
#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/store/KeyValueStore.h"

namespace gamesettings {
namespace {

using engine::Config;
using engine::KeyValueStore;
using engine::SettingSpec;
using engine::settings::kCaFile;
using engine::settings::kHttpMaxBodyBytes;
using engine::settings::kHttpTimeoutSeconds;
using engine::settings::kResourceRoot;

// A default of nullopt leaves the setting without a value until some source gives one, which
// differs from an empty string as the default.
SettingSpec text(const char* key, const char* env, const char* option,
                 std::optional<std::string> defaultValue, const char* help) {
    SettingSpec s;
    s.key = key;
    s.envVar = env;
    s.option = option;
    s.defaultValue = std::move(defaultValue);
    s.help = help;
    return s;
}

// Builds on text(), so the default is carried as decimal text (59422 becomes "59422"), while the
// bounds stay numbers. Both bounds are passed on as given; the port's are 1 and 65535.
SettingSpec integer(const char* key, const char* env, const char* option, std::int64_t value,
                    std::int64_t min, std::int64_t max, const char* help) {
    SettingSpec s = text(key, env, option, std::to_string(value), help);
    s.type = SettingSpec::Type::Integer;
    s.min = min;
    s.max = max;
    return s;
}

}  // namespace

// The name becomes part of a path, so '/' and '.' are refused: "..", for one, cannot be a profile.
// The comparisons are plain ASCII ranges, so the answer does not depend on the locale and accented
// letters fail.
bool validProfileName(const std::string& name) {
    if (name.empty() || name.size() > 32) {
        return false;
    }
    for (char c : name) {
        const bool letterOrDigit =
            (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9');
        if (!letterOrDigit && c != '-' && c != '_') {
            return false;
        }
    }
    return true;
}

std::string defaultSettingsFilePath(const Config::EnvLookup& env, const std::string& profile) {
    std::string file = profile.empty() ? "settings.kv" : "profiles/" + profile + "/settings.kv";
    // A variable that is set but empty counts as unset. Otherwise an empty XDG_DATA_HOME would
    // give a path starting at "/MivoGame/", in the root folder.
    auto nonEmpty = [&env](const char* name) -> std::optional<std::string> {
        std::optional<std::string> v = env ? env(name) : std::nullopt;
        if (v && !v->empty()) {
            return v;
        }
        return std::nullopt;
    };
    // With XDG_DATA_HOME=/data and the profile "bob" the result is
    // /data/MivoGame/profiles/bob/settings.kv. With neither variable set, the path is relative to
    // the working folder.
    if (auto xdg = nonEmpty("XDG_DATA_HOME")) {
        return *xdg + "/MivoGame/" + file;
    }
    if (auto home = nonEmpty("HOME")) {
        return *home + "/.local/share/MivoGame/" + file;
    }
    return file;
}

std::vector<SettingSpec> gameSettingSpecs(const Config::EnvLookup& env) {
    std::vector<SettingSpec> specs;
    specs.push_back(text(kServerHost, "MIVO_SERVER_HOST", "--server-host", "127.0.0.1",
                         "game server host name or IPv4 address"));
    specs.push_back(integer(kServerPort, "MIVO_SERVER_PORT", "--server-port", kDefaultServerPort, 1,
                            65535, "game server TCP port"));
    specs.push_back(text(kFollowBaseUrl, "MIVO_FOLLOW_BASE_URL", "--follow-base-url",
                         "https://127.0.0.1:59481",
                         "scheme, host and port of the follow API (https)"));
    SettingSpec prefix =
        text(kFollowSigningPrefix, "MIVO_FOLLOW_SIGNING_PREFIX", "--follow-signing-prefix",
             std::nullopt, "secret signing prefix of the follow API (no default)");
    // The flag is set on a local copy before the move into the list, since text() has no parameter
    // for it.
    prefix.secret = true;
    specs.push_back(std::move(prefix));
    specs.push_back(text(kCaFile, "MIVO_CA_FILE", "--ca-file", "",
                         "PEM file of trusted certificate authorities (empty: the system's)"));
    specs.push_back(text(kResourceRoot, "MIVO_RESOURCE_ROOT", "--resource-root", "resources",
                         "folder holding csbFile/, images/, sound/, file/ and fonts/"));
    SettingSpec file = text(kSettingsFile, "MIVO_SETTINGS_FILE", "--settings-file",
                            defaultSettingsFilePath(env), "the settings file");
    // The path has to be known before the file can be opened, so the file cannot be a source for
    // it. The same holds for the profile below, which helps to choose that path.
    file.inFile = false;
    specs.push_back(std::move(file));
    SettingSpec profile = text(kProfile, "MIVO_PROFILE", "--profile", "",
                               "a settings file of its own (profiles/NAME/ beside the default)");
    profile.inFile = false;
    specs.push_back(std::move(profile));
    specs.push_back(integer(kUid, "MIVO_UID", "--uid", 1, 1, INT_MAX,
                            "uid to log in with (stands in for the Android login; without it "
                            "the device's own account logs in)"));
    specs.push_back(text(kLanguage, "MIVO_LANGUAGE", "--language", std::nullopt,
                         "language of the game's texts and pictures: zh or en (none: the "
                         "system's locale; the lobby's switch sets it)"));
    specs.push_back(integer(AccountSettings::kUid, "", "", 0, 0, INT_MAX,
                            "the device's own account (made at the first login)"));
    SettingSpec key = text(AccountSettings::kKey, "", "", std::nullopt,
                           "the device key of that account (a secret; mode 0600)");
    key.secret = true;
    specs.push_back(std::move(key));
    // The default is 4194304 bytes and the upper bound 268435456; the LL suffix makes that product
    // a long long before it is passed on.
    specs.push_back(integer(kHttpMaxBodyBytes, "MIVO_HTTP_MAX_BODY_BYTES", "--http-max-body-bytes",
                            4 * 1024 * 1024, 1, 256LL * 1024 * 1024,
                            "largest HTTP body accepted, in bytes"));
    specs.push_back(integer(kHttpTimeoutSeconds, "MIVO_HTTP_TIMEOUT_SECONDS",
                            "--http-timeout-seconds", 30, 1, 600,
                            "time-out of a whole HTTP request, in seconds"));
    return specs;
}

Language chooseLanguage(const Config& config, const Config::EnvLookup& env) {
    // A value that parseLanguage refuses is logged and then falls through to the locale, so a
    // typing error in the setting does not stop the start-up.
    if (std::optional<std::string> chosen = config.get(kLanguage)) {
        if (std::optional<Language> language = gametext::parseLanguage(*chosen)) {
            return *language;
        }
        engine::log("settings: language '%s' is neither zh nor en; the locale chooses",
                    chosen->c_str());
    }
    // The first non-empty variable decides, whatever it holds: LC_ALL=C with LANG=en_GB gives
    // Chinese, because LANG is not reached.
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        std::optional<std::string> locale = env ? env(name) : std::nullopt;
        if (locale && !locale->empty()) {
            return gametext::languageOfLocale(*locale);
        }
    }
    return gametext::languageOfLocale("");
}

// Texts and pictures are switched together here; calling only gametext::setLanguage would leave
// the pictures in the previous language.
void applyLanguage(Language language) {
    gametext::setLanguage(language);
    engine::FileUtils::getInstance().setOverrideFolder(gametext::pictureFolder(language));
}

std::unique_ptr<KeyValueStore> loadGameConfig(Config& config, const Config::EnvLookup& env,
                                              const std::vector<std::string>& args,
                                              std::vector<std::string>& rest) {
    // The file's own path cannot come from the file: resolve it first, on
    // its own, so that a bad value elsewhere is reported once.
    std::string profile;
    if (const SettingSpec* spec = config.spec(kProfile)) {
        // A Config with this one spec resolves it without a store, since no file is open yet. The
        // arguments it does not recognise are dropped here; only the full resolve below fills
        // `rest`.
        Config profileOnly({*spec});
        profileOnly.resolve(nullptr, env, args);
        profile = profileOnly.getString(kProfile);
        if (!profile.empty() && !validProfileName(profile)) {
            engine::log(
                "settings: the profile name is not 1 to 32 letters, digits, '-' or '_'; "
                "the default settings file is used");
            profile.clear();
        }
    }
    std::string path = defaultSettingsFilePath(env, profile);
    if (const SettingSpec* spec = config.spec(kSettingsFile)) {
        SettingSpec file = *spec;
        // The profile's path is put in as the default of a copied spec, so a path given by the
        // environment or the command line still takes precedence over the profile.
        file.defaultValue = path;
        Config pathOnly({file});
        pathOnly.resolve(nullptr, env, args);
        path = pathOnly.getString(kSettingsFile, path);
    }
    auto store = std::make_unique<KeyValueStore>(path);
    rest = config.resolve(store.get(), env, args);
    return store;
}

}  // namespace gamesettings
