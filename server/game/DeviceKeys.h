#pragma once
// The device-key proof (docs/accounts.md): fresh challenges, the exact
// message a client signs, and the check of an Ed25519 signature over it,
// all through libsodium. Keys are public keys only; the server never holds
// a private one. Any thread.

#include <cstdint>
#include <string>
#include <string_view>

namespace mivo::server {

/// False when libsodium cannot be used (it then refuses every proof).
bool deviceKeysReady();

/// 32 bytes from the system's random source.
std::string newChallenge();

/// What the client signs: the label, the challenge, the server address it
/// dialled (length first) and the uid (0 for a new account or a link).
std::string signedLoginMessage(std::string_view challenge, std::string_view address, int32_t uid);

/// True when `signature` is `publicKey`'s Ed25519 signature of `message`;
/// false for keys or signatures of the wrong size.
bool signatureValid(std::string_view publicKey, std::string_view signature,
                    std::string_view message);

/// A public key as the database holds it: 64 lower-case hex digits.
std::string storedKey(std::string_view publicKey);

/// A public key as the seed file may give it: 64 hex digits or 44 characters
/// of standard base64. Empty when it is neither.
std::string publicKeyFromText(std::string_view text);

}  // namespace mivo::server
