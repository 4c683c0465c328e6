#pragma once
// One decoded client request: which message it is, its int fields and its
// byte fields (docs/accounts.md), each in the order it came.

#include <array>
#include <cstdint>
#include <string>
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
    // Spoken only by clients that announced it with the challenge request.
    Challenge,      // version
    FightCancel,    // friendUid
    Prove,          // uid; publicKey, signature
    NewAccount,     // ; publicKey, signature
    UseLink,        // ; code, publicKey, signature
    LinkCode,       //
    SignOutOthers,  //
    FriendCode,     // renew
    AddFriend,      // ; code
    RemoveFriend,   // uid
    Follow,         // followee uid
};

struct Request {
    RequestKind kind = RequestKind::Heartbeat;
    std::array<int32_t, 2> args{};
    std::array<std::string, 3> bytes{};
};

/// The tag of a request kind, as it stands on the wire.
std::string_view requestTag(RequestKind kind);

}  // namespace mivo::server
