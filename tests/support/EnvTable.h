#pragma once
// An environment for engine::Config made of a fixed table, so that a test
// decides every variable the settings read.

#include <map>
#include <optional>
#include <string>

#include "engine/store/Config.h"

namespace mivo::test {

inline engine::Config::EnvLookup envTable(const std::map<std::string, std::string>& values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

}  // namespace mivo::test
