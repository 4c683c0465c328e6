#pragma once
// Generated display names for new accounts and simulated players.
// Pure functions; any thread.

#include <cstdint>
#include <string>

namespace mivo::server {

/// A friendly name that depends only on `uid`, e.g. "Brave Otter 17".
std::string generatedName(int32_t uid);

}  // namespace mivo::server
