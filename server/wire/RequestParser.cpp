#include "server/wire/RequestParser.h"

#include <cstdio>
#include <string_view>

#include "server/wire/Tags.h"
#include "server/wire/WireReader.h"

namespace mivo::server {
namespace {

struct RequestLayout {
    std::string_view tag;
    RequestKind kind;
    int intFields;
};

// What the client sends after each tag (all fields are ints).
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
};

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
    const std::size_t shown = bytes.size() < 64 ? bytes.size() : 64;
    for (std::size_t i = 0; i < shown; ++i) {
        const uint8_t c = bytes[i];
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
        return {};
    }
    if (tagLength < 0) {
        return invalid("negative text length " + std::to_string(tagLength));
    }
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
    result.status = ParseStatus::Complete;
    result.consumed = reader.offset();
    return result;
}

}  // namespace mivo::server
