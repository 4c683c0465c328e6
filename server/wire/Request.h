#pragma once
// One decoded client request: which message it is and its int fields.

#include <array>
#include <cstdint>
#include <string_view>

namespace mivo::server {

enum class RequestKind {
    Connect,           // uid
    GetUserInfo,       //
    RefreshBean,       //
    NiangCard,         //
    Friends,           //
    QueryOnline,       //
    RandomPlayer,      //
    Jiangli,           // won (1 or 0)
    ExtractCard,       //
    AddLightBean,      // amount
    Fight,             // friendUid
    FightAgree,        // inviterUid
    FightUnAgree,      // inviterUid
    ReadyToFinish,     //
    AddPoint,          //
    QuitGame,          //
    FightInGame,       // opponentUid
    FightAgreeInGame,  // opponentUid
    QuitToMenu,        // opponentUid
    ReconnectPk,       // uid, roomId
    ReturnGame,        // roomId
    CardCopies,        //
    Heartbeat,         //
    // Only from a client that speaks the messages beyond the phone's.
    Challenge,    // version
    FightCancel,  // friendUid
};

struct Request {
    RequestKind kind = RequestKind::Heartbeat;
    std::array<int32_t, 2> args{};
};

/// The tag of a request kind, as it stands on the wire.
std::string_view requestTag(RequestKind kind);

}  // namespace mivo::server
