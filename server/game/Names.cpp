#include "server/game/Names.h"

#include <array>
#include <string_view>

namespace mivo::server {
namespace {

constexpr std::array<std::string_view, 16> kAdjectives = {
    "Brave",  "Quick", "Calm",  "Lucky",  "Sunny", "Clever", "Merry",  "Bold",
    "Gentle", "Swift", "Happy", "Bright", "Jolly", "Keen",   "Nimble", "Witty"};
constexpr std::array<std::string_view, 16> kAnimals = {
    "Otter",  "Panda",   "Fox",    "Koala",  "Heron",  "Tiger",  "Lynx", "Robin",
    "Badger", "Dolphin", "Falcon", "Marten", "Puffin", "Rabbit", "Seal", "Wren"};

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352dU;
    x ^= x >> 15;
    x *= 0x846ca68bU;
    x ^= x >> 16;
    return x;
}

}  // namespace

std::string generatedName(int32_t uid) {
    const uint32_t h = mix(static_cast<uint32_t>(uid));
    std::string name(kAdjectives[h % kAdjectives.size()]);
    name += ' ';
    name += kAnimals[(h >> 8) % kAnimals.size()];
    name += ' ';
    name += std::to_string(static_cast<uint32_t>(uid) % 100);
    return name;
}

}  // namespace mivo::server
