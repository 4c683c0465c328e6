/*
 * Turns the bytes received so far on a connection into at most one request, driven by a table that
 * lists each tag's fields. parseRequest reads a length-prefixed tag, finds its row, then reads
 * that row's ints and byte fields in wire order. Nothing is kept between calls: when the bytes run
 * out, the partial result is dropped and the same bytes must be passed again with more behind
 * them. The same table also serves the reverse lookup from kind to tag.
 */
#include "server/wire/RequestParser.h"

#include <array>
#include <cstdio>
#include <string_view>

#include "server/wire/AccountTags.h"
#include "server/wire/Tags.h"
#include "server/wire/WireReader.h"

namespace mivo::server {
namespace {

// What the client sends after each tag: `intFields` ints, then a byte field
// of at most each bound in `byteFields` (0 ends the list).
struct RequestLayout {
    std::string_view tag;
    RequestKind kind;
    // Must not exceed the slots of Request::args, which parseRequest indexes directly; the largest
    // value in the table is 2.
    int intFields;
    std::array<int32_t, 3> byteFields{};
};

// Both lookups return the first match, so a tag or a kind listed twice would hide the later row. A
// row must list exactly what the client sends: one field too many or too few puts every later read
// out of step.
constexpr RequestLayout kLayouts[] = {
    {tag::kConnect, RequestKind::Connect, 1},
    {tag::kGetUserInfo, RequestKind::GetUserInfo, 0},
    {tag::kRefreshBean, RequestKind::RefreshBean, 0},
    {tag::kNiangCard, RequestKind::NiangCard, 0},
    {tag::kFriends, RequestKind::Friends, 0},
    {tag::kQueryOnline, RequestKind::QueryOnline, 0},
    {tag::kRandomPlayer, RequestKind::RandomPlayer, 0},
    {tag::kJiangli, RequestKind::Jiangli, 1},
    {tag::kExtractCard, RequestKind::ExtractCard, 0},
    {tag::kAddLightBean, RequestKind::AddLightBean, 1},
    {tag::kFight, RequestKind::Fight, 1},
    {tag::kFightAgree, RequestKind::FightAgree, 1},
    {tag::kFightUnAgree, RequestKind::FightUnAgree, 1},
    {tag::kReadyToFinish, RequestKind::ReadyToFinish, 0},
    {tag::kAddPoint, RequestKind::AddPoint, 0},
    {tag::kQuitGame, RequestKind::QuitGame, 0},
    {tag::kFightInGame, RequestKind::FightInGame, 1},
    {tag::kFightAgreeInGame, RequestKind::FightAgreeInGame, 1},
    {tag::kQuitToMenu, RequestKind::QuitToMenu, 1},
    {tag::kReconnectPk, RequestKind::ReconnectPk, 2},
    {tag::kReturnGame, RequestKind::ReturnGame, 1},
    {tag::kHeartbeat, RequestKind::Heartbeat, 0},
    {tag::kChallenge, RequestKind::Challenge, 1},
    {tag::kFightCancel, RequestKind::FightCancel, 1},
    {tag::kCardCopies, RequestKind::CardCopies, 0},
    {tag::kProve, RequestKind::Prove, 1, {kPublicKeyBytes, kSignatureBytes}},
    {tag::kNewAccount, RequestKind::NewAccount, 0, {kPublicKeyBytes, kSignatureBytes}},
    {tag::kUseLink, RequestKind::UseLink, 0, {kCodeBytes, kPublicKeyBytes, kSignatureBytes}},
    {tag::kLinkCode, RequestKind::LinkCode, 0},
    {tag::kSignOutOthers, RequestKind::SignOutOthers, 0},
    {tag::kFriendCode, RequestKind::FriendCode, 1},
    {tag::kAddFriend, RequestKind::AddFriend, 0, {kCodeBytes}},
    {tag::kRemoveFriend, RequestKind::RemoveFriend, 1},
    {tag::kFollow, RequestKind::Follow, 1},
};

// Linear search by exact text; the returned pointer refers to the static table, so it stays valid.
const RequestLayout* findLayout(std::string_view text) {
    for (const RequestLayout& layout : kLayouts) {
        if (layout.tag == text) {
            return &layout;
        }
    }
    return nullptr;
}

ParseResult invalid(std::string error) {
    ParseResult result;
    result.status = ParseStatus::Invalid;
    result.error = std::move(error);
    return result;
}

}  // namespace

// Gives an empty view for a kind that has no row in the table.
std::string_view requestTag(RequestKind kind) {
    for (const RequestLayout& layout : kLayouts) {
        if (layout.kind == kind) {
            return layout.tag;
        }
    }
    return {};
}

std::string printableTag(std::span<const uint8_t> bytes) {
    std::string text;
    // The cut counts input bytes, not output characters: 64 unprintable bytes become 256
    // characters, plus the dots.
    const std::size_t shown = bytes.size() < 64 ? bytes.size() : 64;
    for (std::size_t i = 0; i < shown; ++i) {
        const uint8_t c = bytes[i];
        // The backslash is escaped too, as \x5c, so a literal one in the input can't be mistaken
        // for the start of an escape.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            text.push_back(static_cast<char>(c));
        } else {
            char hex[8];
            std::snprintf(hex, sizeof hex, "\\x%02x", c);
            text += hex;
        }
    }
    if (shown < bytes.size()) {
        text += "...";
    }
    return text;
}

ParseResult parseRequest(std::span<const uint8_t> bytes) {
    WireReader reader(bytes);
    int32_t tagLength = 0;
    if (!reader.readInt(tagLength)) {
        // A default ParseResult means NeedMore with nothing consumed.
        return {};
    }
    // Must come before the cast to size_t below, where -1 would turn into a huge count and look
    // like a message still arriving.
    if (tagLength < 0) {
        return invalid("negative text length " + std::to_string(tagLength));
    }
    // Refused as soon as the four length bytes are in, without waiting for the text: 64 passes, 65
    // does not.
    if (tagLength > kMaxTagLength) {
        return invalid("text length " + std::to_string(tagLength) + " over the bound " +
                       std::to_string(kMaxTagLength));
    }
    std::span<const uint8_t> tagBytes;
    if (!reader.readBytes(static_cast<std::size_t>(tagLength), tagBytes)) {
        return {};
    }
    const std::string_view tagText(reinterpret_cast<const char*>(tagBytes.data()), tagBytes.size());
    const RequestLayout* layout = findLayout(tagText);
    if (layout == nullptr) {
        return invalid("unknown tag \"" + printableTag(tagBytes) + "\"");
    }
    ParseResult result;
    result.request.kind = layout->kind;
    for (int i = 0; i < layout->intFields; ++i) {
        if (!reader.readInt(result.request.args[static_cast<std::size_t>(i)])) {
            return {};
        }
    }
    // The size test comes first because a row with three bounds, such as UseLink, has no 0 to end
    // the list.
    for (std::size_t i = 0; i < layout->byteFields.size() && layout->byteFields[i] > 0; ++i) {
        int32_t length = 0;
        if (!reader.readInt(length)) {
            return {};
        }
        // The bound is a maximum, not an exact size; a length of 0 is accepted and gives an empty
        // field.
        if (length < 0 || length > layout->byteFields[i]) {
            return invalid("byte field of " + std::to_string(length) + " bytes in " +
                           std::string(layout->tag) + ", bound " +
                           std::to_string(layout->byteFields[i]));
        }
        std::span<const uint8_t> field;
        if (!reader.readBytes(static_cast<std::size_t>(length), field)) {
            return {};
        }
        // Copied, so the request doesn't depend on the caller's receive buffer.
        result.request.bytes[i].assign(reinterpret_cast<const char*>(field.data()), field.size());
    }
    result.status = ParseStatus::Complete;
    // Counts the length prefixes as well: a heartbeat is 4 + 8 = 12 bytes. Bytes after that belong
    // to the next request.
    result.consumed = reader.offset();
    return result;
}

}  // namespace mivo::server
