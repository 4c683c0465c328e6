/*
 * Works out each setting by offering its candidate values from the weakest source to the
 * strongest, where each accepted value overwrites the one before. resolve() first pulls the known
 * options out of the arguments, then runs the offers for each spec; accept() checks a value and
 * logs a refusal, leaving the earlier value standing. Values are kept as text with their source,
 * and getInt() parses again on reading. Until resolve() has run, the getters find nothing and
 * return their fallbacks.
 */
#include "engine/store/Config.h"

#include <charconv>
#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/store/KeyValueStore.h"

namespace engine {
namespace {

// Accepts a text only if all of it is one decimal number that fits 64 bits: "-5" passes, while "",
// "+5", " 5" and "80x" fail. With "80x" the output has already become 80, so it counts only when
// the result is true.
bool parseInteger(const std::string& text, std::int64_t& out) {
    if (text.empty() || text.front() == '+') {
        return false;
    }
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

}  // namespace

const char* settingSourceName(SettingSource source) {
    switch (source) {
        case SettingSource::None:
            return "unset";
        case SettingSource::Default:
            return "default";
        case SettingSource::File:
            return "settings file";
        case SettingSource::Environment:
            return "environment";
        case SettingSource::CommandLine:
            return "command line";
    }
    // Reached only for a value outside the enumeration.
    return "?";
}

Config::Config(std::vector<SettingSpec> specs) : specs_(std::move(specs)) {}

Config::EnvLookup Config::processEnvironment() {
    return [](const std::string& name) -> std::optional<std::string> {
        // A variable that is set but empty yields an empty string, not nothing, so it still
        // overrides lower sources for a text setting. The value is copied because the memory
        // behind getenv may change later.
        const char* value = std::getenv(name.c_str());
        if (value == nullptr) {
            return std::nullopt;
        }
        return std::string(value);
    };
}

// Text settings take any string, the empty one included. Integers must parse and lie within min
// and max, both inclusive.
bool Config::accept(const SettingSpec& spec, const std::string& value, SettingSource source) const {
    if (spec.type == SettingSpec::Type::Text) {
        return true;
    }
    std::int64_t number = 0;
    if (parseInteger(value, number) && number >= spec.min && number <= spec.max) {
        return true;
    }
    // A secret's refusal leaves out the value and also its allowed range.
    if (spec.secret) {
        log("Config: %s from the %s is not valid; ignored", spec.key.c_str(),
            settingSourceName(source));
    } else {
        log("Config: %s from the %s is \"%s\", not a whole number from %lld to %lld; ignored",
            spec.key.c_str(), settingSourceName(source), value.c_str(),
            static_cast<long long>(spec.min), static_cast<long long>(spec.max));
    }
    return false;
}

void Config::offer(const SettingSpec& spec, const std::optional<std::string>& value,
                   SettingSource source) {
    if (value && accept(spec, *value, source)) {
        // The text is stored as it came, without normalising, so an accepted "007" is still "007"
        // for getString() and 7 for getInt().
        resolved_[spec.key] = Resolved{value, source};
    }
}

// Splits the arguments into option values, keyed by setting, and the rest in their order. Values
// are not checked here; that happens when resolve() offers them.
std::vector<std::string> Config::takeOptions(const std::vector<std::string>& args,
                                             std::map<std::string, std::string>& found) const {
    std::vector<std::string> rest;
    for (std::size_t i = 0; i < args.size(); ++i) {
        const std::string& arg = args[i];
        const SettingSpec* match = nullptr;
        std::optional<std::string> value;
        for (const SettingSpec& spec : specs_) {
            if (spec.option.empty()) {
                continue;
            }
            if (arg == spec.option) {
                match = &spec;
                if (i + 1 < args.size()) {
                    // The next argument is consumed whatever it looks like, so "--level -3" yields
                    // "-3" when "--level" is an option. As the last argument, the option has no
                    // value and is dropped with a log line.
                    value = args[++i];
                }
                break;
            }
            // The character after the name must be "=", so "--port" does not claim "--portable=1".
            // "--port=" gives an empty value, which is different from a missing one.
            if (arg.size() > spec.option.size() &&
                arg.compare(0, spec.option.size(), spec.option) == 0 &&
                arg[spec.option.size()] == '=') {
                match = &spec;
                value = arg.substr(spec.option.size() + 1);
                break;
            }
        }
        if (match == nullptr) {
            rest.push_back(arg);
        } else if (!value) {
            log("Config: option %s needs a value; ignored", match->option.c_str());
        } else {
            // The last one given wins, as for the sources.
            found[match->key] = *value;
        }
    }
    return rest;
}

std::vector<std::string> Config::resolve(const KeyValueStore* file, const EnvLookup& env,
                                         const std::vector<std::string>& args) {
    // Starting from nothing lets resolve() be called again, for instance once the settings file is
    // open, without stale results.
    resolved_.clear();
    std::map<std::string, std::string> options;
    std::vector<std::string> rest = takeOptions(args, options);
    for (const SettingSpec& spec : specs_) {
        // The order of these offers is the order of precedence. For example, with default "80",
        // file "90" and an environment value "abc" for an integer setting, the last is refused and
        // 90 stays, with the file as its source. Defaults go through the same check.
        offer(spec, spec.defaultValue, SettingSource::Default);
        if (file != nullptr && spec.inFile) {
            // The store hands over any type as text, so a stored integer 90 arrives as "90" and a
            // stored true as "1", which an integer setting accepts; a fraction such as 1.5 is
            // refused.
            offer(spec, file->getText(spec.key), SettingSource::File);
        }
        if (!spec.envVar.empty() && env) {
            offer(spec, env(spec.envVar), SettingSource::Environment);
        }
        auto it = options.find(spec.key);
        if (it != options.end()) {
            offer(spec, it->second, SettingSource::CommandLine);
        }
    }
    return rest;
}

std::optional<std::string> Config::get(const std::string& key) const {
    auto it = resolved_.find(key);
    if (it == resolved_.end()) {
        return std::nullopt;
    }
    return it->second.value;
}

std::string Config::getString(const std::string& key, const std::string& fallback) const {
    return get(key).value_or(fallback);
}

// The fallback covers both an unset setting and a text setting that holds no whole number. The
// range is not checked again, as only accepted values are stored.
std::int64_t Config::getInt(const std::string& key, std::int64_t fallback) const {
    std::optional<std::string> value = get(key);
    std::int64_t number = 0;
    return value && parseInteger(*value, number) ? number : fallback;
}

SettingSource Config::sourceOf(const std::string& key) const {
    auto it = resolved_.find(key);
    return it == resolved_.end() ? SettingSource::None : it->second.source;
}

// The pointer leads into this object's own list and is valid only as long as that list is. Null
// for an unknown key.
const SettingSpec* Config::spec(const std::string& key) const {
    for (const SettingSpec& s : specs_) {
        if (s.key == key) {
            return &s;
        }
    }
    return nullptr;
}

std::vector<std::string> Config::describe() const {
    std::vector<std::string> lines;
    for (const SettingSpec& s : specs_) {
        std::optional<std::string> value = get(s.key);
        std::string shown;
        // An unset secret is reported as unset, so the listing still tells whether one was
        // supplied.
        if (!value) {
            shown = "(unset)";
        } else if (s.secret) {
            shown = "(hidden)";
        } else {
            shown = "\"" + *value + "\"";
        }
        lines.push_back(s.key + " = " + shown + " (" + settingSourceName(sourceOf(s.key)) + ")");
    }
    return lines;
}

std::string Config::usage() const {
    std::string text;
    for (const SettingSpec& s : specs_) {
        text += "  " + (s.option.empty() ? std::string("(no option)") : s.option + " VALUE");
        if (!s.envVar.empty()) {
            text += "  [$" + s.envVar + "]";
        }
        text += "\n      " + s.help;
        // Shows the built-in default and not the resolved value, and leaves it out for secrets.
        if (s.defaultValue && !s.secret) {
            text += " (default \"" + *s.defaultValue + "\")";
        }
        text += "\n";
    }
    return text;
}

}  // namespace engine
