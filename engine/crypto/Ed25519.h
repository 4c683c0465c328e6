#pragma once
// Ed25519: device keys for the account login. A key is kept as its 32-byte
// seed; the public key and every signature are derived from it.
//
// The desktop build signs with libsodium, the page with the audited
// Ed25519 its build vendors; neither is written here. Each call reports
// failure (no random source, the library could not start) instead of
// aborting, and leaves no copy of the expanded secret key behind.
//
// Threads: any.

#include <array>
#include <cstddef>
#include <string_view>

namespace engine::ed25519 {

inline constexpr std::size_t kSeedBytes = 32;
inline constexpr std::size_t kPublicKeyBytes = 32;
inline constexpr std::size_t kSignatureBytes = 64;

using Seed = std::array<unsigned char, kSeedBytes>;
using PublicKey = std::array<unsigned char, kPublicKeyBytes>;
using Signature = std::array<unsigned char, kSignatureBytes>;

/// This build can sign here (the library started; the page brought its
/// signer).
bool available();
/// A new seed from the system's random source.
bool makeSeed(Seed& seed);
bool publicKeyOf(const Seed& seed, PublicKey& publicKey);
/// The detached signature of `message`.
bool sign(const Seed& seed, std::string_view message, Signature& signature);
bool verify(const PublicKey& publicKey, std::string_view message, const Signature& signature);

}  // namespace engine::ed25519
