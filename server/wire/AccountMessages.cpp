/*
 * Turns typed values into the bytes of the account, proof and friend-code messages. Each builder
 * opens with its tag, appends its fields in a fixed order and takes the finished string out of a
 * writer of its own, so no state outlives a call. The order of the put calls is the order on the
 * wire.
 */
#include "server/wire/AccountMessages.h"

#include "server/wire/AccountTags.h"
#include "server/wire/Tags.h"
#include "server/wire/WireWriter.h"

namespace mivo::server::msg {
namespace {

// The tag is written like a text field and goes in first; callers chain their fields onto the
// returned writer.
WireWriter start(std::string_view tagText) {
    WireWriter writer;
    writer.putText(tagText);
    return writer;
}

// For messages of one int: proved(7) is the kProved tag, then 7.
std::string withInt(std::string_view tagText, int32_t value) {
    return start(tagText).putInt(value).take();
}

}  // namespace

// Byte fields go out as a text does: the length, then the bytes.
std::string challenge(std::string_view challengeBytes) {
    return start(tag::kChallenge).putText(challengeBytes).take();
}

std::string proved(int32_t uid) {
    return withInt(tag::kProved, uid);
}

std::string newAccount(int32_t uid) {
    return withInt(tag::kNewAccount, uid);
}

std::string linked(int32_t uid) {
    return withInt(tag::kLinked, uid);
}

// The enum's number travels, so NoChallenge goes out as 4; renumbering ProofRefusal changes the
// message.
std::string proofRefused(ProofRefusal reason) {
    return withInt(tag::kProofRefused, static_cast<int32_t>(reason));
}

std::string linkRefused(LinkRefusal reason) {
    return withInt(tag::kLinkRefused, static_cast<int32_t>(reason));
}

std::string linkCode(std::string_view code, int32_t validSeconds) {
    return start(tag::kLinkCode).putText(code).putInt(validSeconds).take();
}

std::string linkUsed() {
    return start(tag::kLinkUsed).take();
}

std::string linkExpired() {
    return start(tag::kLinkExpired).take();
}

std::string signedOut(int32_t count) {
    return withInt(tag::kSignedOut, count);
}

std::string kicked(KickReason reason) {
    return withInt(tag::kKicked, static_cast<int32_t>(reason));
}

std::string friendCode(std::string_view code, std::string_view link) {
    return start(tag::kFriendCode).putText(code).putText(link).take();
}

// Both ints go out whatever the result: Already with uid 12 gives 2, then 12.
std::string addFriend(AddFriendResult result, int32_t uid) {
    return start(tag::kAddFriend).putInt(static_cast<int32_t>(result)).putInt(uid).take();
}

std::string befriended(int32_t uid, std::string_view name) {
    return start(tag::kBefriended).putInt(uid).putText(name).take();
}

std::string follow(int32_t result, int32_t followee) {
    return start(tag::kFollow).putInt(result).putInt(followee).take();
}

std::string friendRemoved(int32_t uid) {
    return withInt(tag::kFriendRemoved, uid);
}

}  // namespace mivo::server::msg
