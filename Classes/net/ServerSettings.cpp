/*
 * Keeps one process-wide ServerSettings value, which either setup replaces whole and get hands out
 * by reference, so a reference taken earlier shows later changes.
 */
#include "net/ServerSettings.h"

#include "engine/store/Config.h"

namespace {

ServerSettings& current() {
    static ServerSettings value;
    return value;
}

}  // namespace

void ServerSettings::setup(const ServerSettings& settings) {
    current() = settings;
}

void ServerSettings::setup(const engine::Config& config) {
    // Starts from the struct's defaults, so a missing host setting leaves 127.0.0.1.
    ServerSettings value;
    value.serverHost = config.getString(gamesettings::kServerHost, value.serverHost);
    value.serverPort = static_cast<unsigned short>(
        config.getInt(gamesettings::kServerPort, gamesettings::kDefaultServerPort));
    value.followBaseUrl = config.getString(gamesettings::kFollowBaseUrl);
    value.followSigningPrefix = config.getString(gamesettings::kFollowSigningPrefix);
    current() = value;
}

const ServerSettings& ServerSettings::get() {
    return current();
}
