/*
 * Wraps libsodium's detached Ed25519 calls behind bool results. Each operation first goes through
 * ready(), which starts the library, so callers need no set-up call. Signing expands the seed into
 * a local SecretKey every time, and its destructor wipes it on return.
 */
#include "engine/crypto/Ed25519.h"

#include <sodium.h>

#include "engine/core/Log.h"

namespace engine::ed25519 {
namespace {

// The header spells these sizes out without sodium; a mismatch would let the calls below overrun
// the arrays.
static_assert(kSeedBytes == crypto_sign_SEEDBYTES);
static_assert(kPublicKeyBytes == crypto_sign_PUBLICKEYBYTES);
static_assert(kSignatureBytes == crypto_sign_BYTES);

bool ready() {
    // sodium_init is safe to call again and from several threads.
    if (sodium_init() < 0) {
        log("Ed25519: libsodium could not start");
        return false;
    }
    return true;
}

// The expanded secret key, wiped when it goes out of scope.
struct SecretKey {
    SecretKey() = default;
    // Unlike a plain memset of a dying object, this wipe is not optimised away.
    ~SecretKey() { sodium_memzero(bytes.data(), bytes.size()); }
    SecretKey(const SecretKey&) = delete;
    SecretKey& operator=(const SecretKey&) = delete;
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> bytes{};
};

}  // namespace

bool available() {
    return ready();
}

bool makeSeed(Seed& seed) {
    if (!ready()) {
        return false;
    }
    randombytes_buf(seed.data(), seed.size());
    return true;
}

bool publicKeyOf(const Seed& seed, PublicKey& publicKey) {
    SecretKey secret;
    // When the library cannot start, the short circuit leaves publicKey untouched.
    return ready() &&
           crypto_sign_seed_keypair(publicKey.data(), secret.bytes.data(), seed.data()) == 0;
}

bool sign(const Seed& seed, std::string_view message, Signature& signature) {
    PublicKey publicKey{};
    SecretKey secret;
    if (!ready() ||
        crypto_sign_seed_keypair(publicKey.data(), secret.bytes.data(), seed.data()) != 0) {
        return false;
    }
    // The null skips the length output: Signature's size is fixed.
    return crypto_sign_detached(signature.data(), nullptr,
                                reinterpret_cast<const unsigned char*>(message.data()),
                                message.size(), secret.bytes.data()) == 0;
}

bool verify(const PublicKey& publicKey, std::string_view message, const Signature& signature) {
    return ready() && crypto_sign_verify_detached(
                          signature.data(), reinterpret_cast<const unsigned char*>(message.data()),
                          message.size(), publicKey.data()) == 0;
}

}  // namespace engine::ed25519
