// The page's Ed25519: the page's script provides `globalThis.mivoEd25519`
// (an audited build vendored by the page's build) with
//   publicKey(seed) -> Uint8Array(32)
//   sign(seed, message) -> Uint8Array(64)
//   verify(publicKey, message, signature) -> bool
// and seeds come from crypto.getRandomValues, which plain-HTTP origins have
// too (SubtleCrypto they do not). Without the provider every call fails and
// says so once in the log.
#include <emscripten/emscripten.h>

#include <atomic>

#include "engine/core/Log.h"
#include "engine/crypto/Ed25519.h"

namespace {

// clang-format off
EM_JS(int, mivo_ed25519_available, (), {
    return globalThis.mivoEd25519 && globalThis.crypto && globalThis.crypto.getRandomValues ? 1 : 0;
});

EM_JS(int, mivo_ed25519_seed, (unsigned char* out, int size), {
    if (!globalThis.crypto || !globalThis.crypto.getRandomValues) return 0;
    // Not into the heap itself: with threads it is shared memory, which
    // getRandomValues refuses.
    var bytes = new Uint8Array(size);
    globalThis.crypto.getRandomValues(bytes);
    HEAPU8.set(bytes, out);
    return 1;
});

EM_JS(int, mivo_ed25519_public_key, (const unsigned char* seed, unsigned char* out), {
    const p = globalThis.mivoEd25519;
    if (!p) return 0;
    try {
        HEAPU8.set(p.publicKey(HEAPU8.slice(seed, seed + 32)), out);
        return 1;
    } catch (e) { return 0; }
});

EM_JS(int, mivo_ed25519_sign, (const unsigned char* seed, const char* message, int length,
                               unsigned char* out), {
    const p = globalThis.mivoEd25519;
    if (!p) return 0;
    try {
        HEAPU8.set(p.sign(HEAPU8.slice(seed, seed + 32),
                          HEAPU8.slice(message, message + length)), out);
        return 1;
    } catch (e) { return 0; }
});

EM_JS(int, mivo_ed25519_verify, (const unsigned char* key, const char* message, int length,
                                 const unsigned char* signature), {
    const p = globalThis.mivoEd25519;
    if (!p) return 0;
    try {
        return p.verify(HEAPU8.slice(key, key + 32), HEAPU8.slice(message, message + length),
                        HEAPU8.slice(signature, signature + 64)) ? 1 : 0;
    } catch (e) { return 0; }
});
// clang-format on

bool reported(int ok) {
    static std::atomic<bool> once{false};
    if (ok == 0 && !once.exchange(true)) {
        engine::log("Ed25519: the page provides no signer (mivoEd25519)");
    }
    return ok != 0;
}

}  // namespace

namespace engine::ed25519 {

bool available() {
    return mivo_ed25519_available() != 0;
}

bool makeSeed(Seed& seed) {
    return reported(mivo_ed25519_seed(seed.data(), static_cast<int>(seed.size())));
}

bool publicKeyOf(const Seed& seed, PublicKey& publicKey) {
    return reported(mivo_ed25519_public_key(seed.data(), publicKey.data()));
}

bool sign(const Seed& seed, std::string_view message, Signature& signature) {
    return reported(mivo_ed25519_sign(seed.data(), message.data(), static_cast<int>(message.size()),
                                      signature.data()));
}

bool verify(const PublicKey& publicKey, std::string_view message, const Signature& signature) {
    return mivo_ed25519_verify(publicKey.data(), message.data(), static_cast<int>(message.size()),
                               signature.data()) != 0;
}

}  // namespace engine::ed25519
