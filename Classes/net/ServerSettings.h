#pragma once
// ServerSettings: where the game server and its follow API are, as the
// program's settings give them. Every scene that connects reads them here.
//
// Threads: set on the main thread at start-up, then read-only.

#include <string>

#include "data/GameSettings.h"

namespace engine {
class Config;
}

struct ServerSettings {
    std::string serverHost = "127.0.0.1";
    unsigned short serverPort = gamesettings::kDefaultServerPort;
    /// Scheme, host and port of the follow API; the path is appended.
    std::string followBaseUrl;
    /// The follow API's signing secret: never logged. Empty: follow
    /// requests are not sent (they could not be signed).
    std::string followSigningPrefix;

    /// Main thread, at start-up.
    static void setup(const ServerSettings& settings);
    /// The same from the resolved configuration (data/GameSettings.h).
    static void setup(const engine::Config& config);
    static const ServerSettings& get();
};
