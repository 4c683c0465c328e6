#pragma once
// AccountSettings: the account this device logs in with, in the settings
// file: `account.uid` and `account.key` (the Ed25519 seed, hex). A key is
// written before the server hears of it, so an account the server makes
// for it is never lost with the process; a key without a uid is one whose
// registration got no answer yet (the next login registers it again).
// `account.link_key` is a key waiting for a link code's answer: it replaces
// the account only when the server links it, so a refused code leaves the
// device's account as it was.
//
// The key is a secret: never logged, "(hidden)" in the settings' listing,
// and the settings file is written with mode 0600 (AtomicFile).
//
// Threads: main thread (the key-value store's).

#include <optional>
#include <string>

#include "engine/crypto/Ed25519.h"

namespace engine {
class KeyValueStore;
}

struct AccountSettings {
    static constexpr const char* kUid = "account.uid";
    static constexpr const char* kKey = "account.key";
    static constexpr const char* kLinkKey = "account.link_key";

    /// 0: no account yet (or the key's registration is unanswered).
    int uid = 0;
    std::optional<engine::ed25519::Seed> key;
    std::optional<engine::ed25519::Seed> linkKey;

    /// What the store holds; a garbled key counts as none (one log line).
    static AccountSettings load(const engine::KeyValueStore& store);

    // Each returns whether the file now holds the change (all of it).
    /// A fresh key, no uid yet.
    static bool saveNewKey(engine::KeyValueStore& store, const engine::ed25519::Seed& key);
    static bool saveUid(engine::KeyValueStore& store, int uid);
    static bool saveLinkKey(engine::KeyValueStore& store, const engine::ed25519::Seed& key);
    /// The link key becomes the account's key, for `uid`.
    static bool adoptLinkKey(engine::KeyValueStore& store, int uid);
    static bool dropLinkKey(engine::KeyValueStore& store);

    /// Lower-case hex, and back (nothing unless exactly a seed's length).
    static std::string toHex(const engine::ed25519::Seed& seed);
    static std::optional<engine::ed25519::Seed> fromHex(const std::string& text);
};
