/*
 * Wraps the libsodium calls behind a login proof: newChallenge() makes the random part,
 * signedLoginMessage() builds the bytes the client must have signed, and signatureValid() checks
 * the signature over them. Two more functions write a public key as hex text and read one from hex
 * or base64. The library is initialised on first need, through deviceKeysReady().
 */
#include "server/game/DeviceKeys.h"

#include <sodium.h>

#include "server/wire/AccountTags.h"
#include "server/wire/WireWriter.h"

namespace mivo::server {
namespace {

constexpr std::string_view kLabel = "MIVO-LOGIN-1";

const unsigned char* bytesOf(std::string_view text) {
    return reinterpret_cast<const unsigned char*>(text.data());
}

}  // namespace

// sodium_init() returns 1 when the library was already initialised, so only a negative result is a
// failure; the static keeps the first answer for good.
bool deviceKeysReady() {
    // Safe to call from any thread and more than once.
    static const bool ready = sodium_init() >= 0;
    return ready;
}

std::string newChallenge() {
    std::string challenge(kChallengeBytes, '\0');
    if (deviceKeysReady()) {
        randombytes_buf(challenge.data(), challenge.size());
    }
    return challenge;
}

std::string signedLoginMessage(std::string_view challenge, std::string_view address, int32_t uid) {
    // Client and server must build the same bytes, so a change of order or encoding here makes
    // every proof of an unchanged client fail.
    std::string message(kLabel);
    message.append(challenge);
    WireWriter writer;
    writer.putText(address).putInt(uid);
    message += writer.take();
    return message;
}

bool signatureValid(std::string_view publicKey, std::string_view signature,
                    std::string_view message) {
    static_assert(crypto_sign_PUBLICKEYBYTES == kPublicKeyBytes);
    static_assert(crypto_sign_BYTES == kSignatureBytes);
    // Sizes come first because libsodium gets bare pointers and reads a fixed 32 and 64 bytes,
    // whatever the views hold.
    if (!deviceKeysReady() || publicKey.size() != crypto_sign_PUBLICKEYBYTES ||
        signature.size() != crypto_sign_BYTES) {
        return false;
    }
    return crypto_sign_verify_detached(bytesOf(signature), bytesOf(message), message.size(),
                                       bytesOf(publicKey)) == 0;
}

std::string storedKey(std::string_view publicKey) {
    // sodium_bin2hex() also writes a closing zero byte: a 32-byte key needs 65 characters here,
    // and pop_back() takes the last one off again.
    std::string hex(2 * publicKey.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), bytesOf(publicKey), publicKey.size());
    hex.pop_back();
    return hex;
}

std::string publicKeyFromText(std::string_view text) {
    if (!deviceKeysReady()) {
        return {};
    }
    std::string key(crypto_sign_PUBLICKEYBYTES, '\0');
    std::size_t length = 0;
    const char* end = nullptr;
    // Length and end are both checked, so a text that decodes to fewer bytes or stops at a stray
    // character is refused. A text of 64 characters that is not hex still reaches the base64
    // attempt, where it is too long for the key buffer and fails.
    if (text.size() == 2 * crypto_sign_PUBLICKEYBYTES &&
        sodium_hex2bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), text.data(),
                       text.size(), nullptr, &length, &end) == 0 &&
        length == key.size() && end == text.data() + text.size()) {
        return key;
    }
    if (sodium_base642bin(reinterpret_cast<unsigned char*>(key.data()), key.size(), text.data(),
                          text.size(), nullptr, &length, &end,
                          sodium_base64_VARIANT_ORIGINAL) == 0 &&
        length == key.size() && end == text.data() + text.size()) {
        return key;
    }
    return {};
}

}  // namespace mivo::server
