#pragma once
// Config: start-up settings resolved from four sources, later ones winning:
//   1. the built-in default,
//   2. the settings file (the key-value store, under the setting's key),
//   3. an environment variable,
//   4. a command-line option ("--name=value" or "--name value").
// A value that does not fit its setting (an integer out of range, an option
// with no value) gets one log line naming the setting and the source and
// is skipped, so the next lower source decides. Secret settings never show
// their value: not in the log, not in describe().
//
// Threads: main thread (start-up). Resolution reads the environment through
// the lookup it is given, so tests pass a table.

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace engine {

class KeyValueStore;

struct SettingSpec {
    enum class Type { Text, Integer };

    std::string key;     // the name in the settings file and in describe()
    std::string envVar;  // empty: no environment variable
    std::string option;  // with its dashes, e.g. "--server-port"; empty: none
    std::optional<std::string> defaultValue;
    Type type = Type::Text;
    std::int64_t min = 0;  // Integer only, inclusive
    std::int64_t max = 0;
    bool secret = false;
    /// False: the settings file is not consulted (the file's own path).
    bool inFile = true;
    std::string help;
};

enum class SettingSource { None, Default, File, Environment, CommandLine };
const char* settingSourceName(SettingSource source);

class Config {
  public:
    using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

    explicit Config(std::vector<SettingSpec> specs);

    /// getenv, for the real program.
    static EnvLookup processEnvironment();

    /// Resolves every setting. `file` may be null (not opened yet). `args`
    /// are the program's arguments without its name; the ones that are not
    /// this configuration's options come back, in order, for the caller.
    std::vector<std::string> resolve(const KeyValueStore* file, const EnvLookup& env,
                                     const std::vector<std::string>& args);

    /// The resolved value; nothing when no source gave one.
    std::optional<std::string> get(const std::string& key) const;
    std::string getString(const std::string& key, const std::string& fallback = "") const;
    std::int64_t getInt(const std::string& key, std::int64_t fallback = 0) const;
    SettingSource sourceOf(const std::string& key) const;
    const SettingSpec* spec(const std::string& key) const;

    /// One line per setting, "key = value (source)"; secrets as "(hidden)".
    std::vector<std::string> describe() const;
    /// The options and variables, one line each, for --help.
    std::string usage() const;

  private:
    struct Resolved {
        std::optional<std::string> value;
        SettingSource source = SettingSource::None;
    };

    bool accept(const SettingSpec& spec, const std::string& value, SettingSource source) const;
    void offer(const SettingSpec& spec, const std::optional<std::string>& value,
               SettingSource source);
    std::vector<std::string> takeOptions(const std::vector<std::string>& args,
                                         std::map<std::string, std::string>& found) const;

    std::vector<SettingSpec> specs_;
    std::map<std::string, Resolved> resolved_;
};

}  // namespace engine
