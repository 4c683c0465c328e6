/*
 * Moves the device's account between the key-value store and an AccountSettings value, with keys
 * kept as hex text. Reads go through readSeed, which turns absent or malformed text into no key,
 * so load never fails as a whole. A new account passes through saveNewKey and later saveUid; a
 * linked one through saveLinkKey, then adoptLinkKey or dropLinkKey. The store is the only state
 * these functions share.
 */
#include "data/AccountSettings.h"


#include "engine/core/Log.h"
#include "engine/store/KeyValueStore.h"

namespace {

// An absent key gives nothing silently; only text that is present but malformed is logged.
std::optional<engine::ed25519::Seed> readSeed(const engine::KeyValueStore& store, const char* key) {
    if (!store.hasKey(key)) {
        return std::nullopt;
    }
    std::optional<engine::ed25519::Seed> seed = AccountSettings::fromHex(store.getString(key, ""));
    if (!seed) {
        // The value is a secret: its name only.
        engine::log("AccountSettings: %s is not a key; it is ignored", key);
    }
    return seed;
}

int hexDigit(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'a' && c <= 'f') {
        return c - 'a' + 10;
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;
}

}  // namespace

AccountSettings AccountSettings::load(const engine::KeyValueStore& store) {
    AccountSettings account;
    account.key = readSeed(store, kKey);
    account.linkKey = readSeed(store, kLinkKey);
    const int uid = store.getInt(kUid, 0);
    // A uid counts only beside a readable key: a stored 7 with a garbled key loads as 0, as does a
    // negative number.
    account.uid = account.key && uid > 0 ? uid : 0;
    return account;
}

bool AccountSettings::saveNewKey(engine::KeyValueStore& store, const engine::ed25519::Seed& key) {
    // Setting the key and removing the uid go in one update, so the old account's uid is not left
    // paired with the new key.
    return store.update({{kKey, toHex(key)}}, {kUid});
}

bool AccountSettings::saveUid(engine::KeyValueStore& store, int uid) {
    return store.setInt(kUid, uid);
}

bool AccountSettings::saveLinkKey(engine::KeyValueStore& store, const engine::ed25519::Seed& key) {
    return store.setString(kLinkKey, toHex(key));
}

bool AccountSettings::adoptLinkKey(engine::KeyValueStore& store, int uid) {
    std::optional<engine::ed25519::Seed> key = readSeed(store, kLinkKey);
    // Without a readable link key nothing is written, and the current account stays as it was.
    if (!key) {
        return false;
    }
    return store.update({{kKey, toHex(*key)}, {kUid, static_cast<std::int64_t>(uid)}}, {kLinkKey});
}

bool AccountSettings::dropLinkKey(engine::KeyValueStore& store) {
    return store.remove(kLinkKey);
}

std::string AccountSettings::toHex(const engine::ed25519::Seed& seed) {
    static constexpr char kDigits[] = "0123456789abcdef";
    std::string text;
    text.reserve(seed.size() * 2);
    for (unsigned char byte : seed) {
        text.push_back(kDigits[byte >> 4]);
        text.push_back(kDigits[byte & 0x0F]);
    }
    return text;
}

std::optional<engine::ed25519::Seed> AccountSettings::fromHex(const std::string& text) {
    engine::ed25519::Seed seed{};
    if (text.size() != seed.size() * 2) {
        return std::nullopt;
    }
    for (std::size_t i = 0; i < seed.size(); ++i) {
        const int high = hexDigit(text[2 * i]);
        const int low = hexDigit(text[2 * i + 1]);
        if (high < 0 || low < 0) {
            return std::nullopt;
        }
        // "a7" gives 10 * 16 + 7 = 167; upper-case "A7" gives the same byte.
        seed[i] = static_cast<unsigned char>(high * 16 + low);
    }
    return seed;
}
