#pragma once
// The account side of a test client: an Ed25519 device key (libsodium), the
// login message signed exactly as docs/accounts.md writes it (built here
// apart from the server's code), and the steps of a proven login over a
// WireClient.

#include <cstdint>
#include <initializer_list>
#include <optional>
#include <string>
#include <string_view>

#include "WireClient.h"

namespace mivo::servertest {

class DeviceKey {
  public:
    DeviceKey();  // a fresh key pair
    const std::string& publicKey() const { return publicKey_; }
    std::string sign(std::string_view message) const;
    /// The signature of a login over `challenge` to `address` for `uid`.
    std::string signLogin(std::string_view challenge, std::string_view address, int32_t uid) const;

  private:
    std::string publicKey_;
    std::string secretKey_;
};

/// "MIVO-LOGIN-1", the challenge, the address (length first), the uid.
std::string loginMessage(std::string_view challenge, std::string_view address, int32_t uid);

/// A request of ints followed by byte fields.
std::string encodeRequest(std::string_view tag, std::initializer_list<int32_t> ints,
                          std::initializer_list<std::string_view> bytes);

/// "127.0.0.1:PORT", the address a loopback client dials.
std::string loopback(int port);

/// Announce, ask for a challenge and wait for it; nothing when none came.
std::optional<std::string> askChallenge(WireClient& client);

/// On a connected client: challenge, "<#PROVE#>" for `uid` signed for
/// `address` (default: the loopback game port). The answer's tag and value.
std::optional<Message> prove(WireClient& client, int port, int32_t uid, const DeviceKey& key,
                             const std::string& address = {});

/// Connect, challenge and "<#NEW_ACCOUNT#>": the uid the server picked, or
/// nothing. The connection stays open, proven for it.
std::optional<int32_t> makeAccount(WireClient& client, int port, const DeviceKey& key);

/// Connect, prove, "<#CONNECT#>" and wait for "<#OK#>".
bool loginWithKey(WireClient& client, int port, int32_t uid, const DeviceKey& key);

}  // namespace mivo::servertest
