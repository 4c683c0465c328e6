#pragma once
// Tags of the account, proof and friend-code messages (docs/accounts.md),
// spoken only with clients that asked for a challenge: a client of the
// phone's protocol never meets one.

#include <cstdint>
#include <string_view>

namespace mivo::server::tag {

// Sent by the client (some answered with the same tag). "<#CHALLENGE#>"
// is in Tags.h: the invitations' answers depend on it too.
inline constexpr std::string_view kProve = "<#PROVE#>";
inline constexpr std::string_view kNewAccount = "<#NEW_ACCOUNT#>";
inline constexpr std::string_view kUseLink = "<#USE_LINK#>";
inline constexpr std::string_view kLinkCode = "<#LINK_CODE#>";
inline constexpr std::string_view kSignOutOthers = "<#SIGN_OUT_OTHERS#>";
inline constexpr std::string_view kFriendCode = "<#FRIEND_CODE#>";
inline constexpr std::string_view kAddFriend = "<#ADD_FRIEND#>";
inline constexpr std::string_view kRemoveFriend = "<#REMOVE_FRIEND#>";
inline constexpr std::string_view kFollow = "<#FOLLOW#>";

// Sent only by the server.
inline constexpr std::string_view kProved = "<#PROVED#>";
inline constexpr std::string_view kProofRefused = "<#PROOF_REFUSED#>";
inline constexpr std::string_view kLinked = "<#LINKED#>";
inline constexpr std::string_view kLinkRefused = "<#LINK_REFUSED#>";
inline constexpr std::string_view kLinkUsed = "<#LINK_USED#>";
inline constexpr std::string_view kLinkExpired = "<#LINK_EXPIRED#>";
inline constexpr std::string_view kSignedOut = "<#SIGNED_OUT#>";
inline constexpr std::string_view kKicked = "<#KICKED#>";
inline constexpr std::string_view kBefriended = "<#BEFRIENDED#>";
inline constexpr std::string_view kFriendRemoved = "<#FRIEND_REMOVED#>";

}  // namespace mivo::server::tag

namespace mivo::server {

/// Bounds of the client's byte fields.
inline constexpr int32_t kChallengeBytes = 32;
inline constexpr int32_t kPublicKeyBytes = 32;
inline constexpr int32_t kSignatureBytes = 64;
inline constexpr int32_t kCodeBytes = 8;

}  // namespace mivo::server
