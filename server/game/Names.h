#pragma once
// Generated display names for new accounts and simulated players: a Chinese
// adjective and an animal, the same animal whose face the head picture
// shows. Pure functions; any thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace mivo::server {

struct Animal {
    std::string_view name;  // UTF-8, e.g. "熊猫"
    char32_t face;          // its face in the colour emoji font
};

/// Every animal a generated name or head picture may use.
std::span<const Animal> animals();
/// The animal of `uid`'s name and picture.
const Animal& animalOf(int32_t uid);
/// A friendly name that depends only on `uid`, e.g. "勇敢的熊猫".
std::string generatedName(int32_t uid);

}  // namespace mivo::server
