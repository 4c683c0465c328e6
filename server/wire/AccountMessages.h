#pragma once
// Builders for the account, proof and friend-code messages the server sends
// (docs/accounts.md), one function per tag, each returning the exact bytes.
// Only clients that asked for a challenge get them. Pure functions.

#include <cstdint>
#include <string>
#include <string_view>

namespace mivo::server {

/// Why a proof was refused, as the client reads it.
enum class ProofRefusal : int32_t {
    BadSignature = 1,  // also a replayed challenge or another server's
    UnknownKey = 2,    // no such account, or the key is not one of it
    TooManyFailures = 3,
    NoChallenge = 4,
    TooManyAccounts = 5,  // new accounts from this address
};

enum class LinkRefusal : int32_t { Unknown = 1, Expired = 2, Used = 3, Limit = 4 };

enum class AddFriendResult : int32_t {
    Added = 0,
    Unknown = 1,
    Already = 2,
    Self = 3,
    Limit = 4,
    Full = 5,
};

enum class KickReason : int32_t { SignedInElsewhere = 1, SignedOutByOtherDevice = 2 };

namespace msg {

std::string challenge(std::string_view challengeBytes);
std::string proved(int32_t uid);
std::string newAccount(int32_t uid);
std::string linked(int32_t uid);
std::string proofRefused(ProofRefusal reason);
std::string linkRefused(LinkRefusal reason);
std::string linkCode(std::string_view code, int32_t validSeconds);
std::string linkUsed();
std::string linkExpired();
std::string signedOut(int32_t count);
std::string kicked(KickReason reason);
std::string friendCode(std::string_view code, std::string_view link);
std::string addFriend(AddFriendResult result, int32_t uid);
std::string befriended(int32_t uid, std::string_view name);
std::string friendRemoved(int32_t uid);
/// The answer to "<#FOLLOW#>": the follow API's result code, and the uid.
std::string follow(int32_t result, int32_t followee);

}  // namespace msg
}  // namespace mivo::server
