#pragma once
// LoginSetup: which login the game uses, from the resolved settings. A uid
// given by --uid, MIVO_UID or the `uid` setting is the compatibility mode
// (the phone's login, for an `open` server or a host app that vouches);
// without one the device's own account (AccountSettings) logs in with its
// key, and a device without an account makes one at its first login.
//
// Threads: main thread, at start-up.

namespace engine {
class Config;
class KeyValueStore;
}  // namespace engine

struct LoginSetup {
    /// Sets the mode and the uid the game starts with (0 before a new
    /// account has one). Without `deviceKeys` (a build that cannot sign)
    /// it is the compatibility mode with the `uid` setting's value.
    static void fromSettings(const engine::Config& config, const engine::KeyValueStore& store,
                             bool deviceKeys = true);
    /// Whether `config` names a uid (not only the default).
    static bool uidGiven(const engine::Config& config);
};
