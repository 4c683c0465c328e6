#pragma once
// Message tags of the game protocol, byte for byte as the client compares them.
// Every message is a length-prefixed tag followed by its fields; there is no
// message length on the wire, so both sides must know each tag's field list.

#include <string_view>

namespace mivo::server::tag {

// Sent by the client (and some answered with the same tag).
inline constexpr std::string_view kConnect = "<#CONNECT#>";
inline constexpr std::string_view kGetUserInfo = "<#GET_USER_INFO#>";
inline constexpr std::string_view kRefreshBean = "<#REFRESH_BEAN#>";
inline constexpr std::string_view kNiangCard = "<#NIANG_CARD#>";
inline constexpr std::string_view kFriends = "<#U_FRIENDS#>";
inline constexpr std::string_view kQueryOnline = "<#QUERY_ONLINE#>";
inline constexpr std::string_view kRandomPlayer = "<#GET_RANDOM_PLAYER#>";
inline constexpr std::string_view kJiangli = "<#JIANGLI#>";
inline constexpr std::string_view kExtractCard = "<#EXTRACT_CARD#>";
inline constexpr std::string_view kAddLightBean = "<#ADD_LIGHT_BEAN#>";
inline constexpr std::string_view kFight = "<#FIGHT#>";
inline constexpr std::string_view kFightAgree = "<#FIGHT_AGREE#>";
inline constexpr std::string_view kFightUnAgree = "<#FIGHT_UN_AGREE#>";
inline constexpr std::string_view kReadyToFinish = "<#READY_TO_FINISH#>";
inline constexpr std::string_view kAddPoint = "<#ADD_POINT#>";
inline constexpr std::string_view kQuitGame = "<#QUIT_GAME#>";
inline constexpr std::string_view kFightInGame = "<#FIGHT_IN_GAME#>";
inline constexpr std::string_view kFightAgreeInGame = "<#FIGHT_AGREE_INGAME#>";
inline constexpr std::string_view kQuitToMenu = "<#QUIT_TO_MENU#>";
inline constexpr std::string_view kReconnectPk = "<#RECONNECT_PK#>";
inline constexpr std::string_view kReturnGame = "<#RETURN_GAME#>";
inline constexpr std::string_view kHeartbeat = "<-jump->";
// This game's own (the phone's client never sends it): each owned card's
// number of copies, answered with the same tag.
inline constexpr std::string_view kCardCopies = "<#CARD_COPIES#>";

// Spoken only by a client that announced the messages beyond the phone's.
inline constexpr std::string_view kChallenge = "<#CHALLENGE#>";
inline constexpr std::string_view kFightCancel = "<#FIGHT_CANCEL#>";

// Sent only by the server.
inline constexpr std::string_view kOk = "<#OK#>";
inline constexpr std::string_view kRefreshInfo = "<#REFRESH_INFO#>";
inline constexpr std::string_view kResult = "<#RESULT#>";
inline constexpr std::string_view kFriendOnline = "<#F_ONLINE#>";
inline constexpr std::string_view kFightApply = "<#FIGHT_APPLY#>";
inline constexpr std::string_view kFightApplyWait = "<#FIGHT_APPLY_WAIT#>";
inline constexpr std::string_view kFightBegin = "<#FIGHT_BEGIN#>";
inline constexpr std::string_view kGameStart = "<#GAME_START#>";
inline constexpr std::string_view kNowCount = "<#NOW_COUNT#>";
inline constexpr std::string_view kBattleResult = "<#BATTLE_RESULT#>";
inline constexpr std::string_view kGameOver2 = "<#GAME_OVER2#>";
inline constexpr std::string_view kFightApplyInGame = "<#FIGHT_APPLY_INGAME#>";
inline constexpr std::string_view kFightBeginInGame = "<#FIGHT_BEGIN_INGAME#>";
inline constexpr std::string_view kRoomTimeOut = "<#ROOM_TIME_OUT#>";
// To announced clients only.
inline constexpr std::string_view kFightRefused = "<#FIGHT_REFUSED#>";
inline constexpr std::string_view kFightWithdrawn = "<#FIGHT_WITHDRAWN#>";

}  // namespace mivo::server::tag
