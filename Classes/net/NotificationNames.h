#pragma once
// The names of the notifications the game posts through
// engine::NotificationCenter. Posters and observers sit in different folders
// and must agree letter for letter; one list keeps them from drifting.

namespace notifications {

inline constexpr const char* kAgreeInviteFlageGame = "RAV_AgreeInviteFlageGame";
inline constexpr const char* kAppDidEnterBackground = "RAV_AppDidEnterBackground";
inline constexpr const char* kAppWillEnterForeground = "RAV_AppWillEnterForeground";
inline constexpr const char* kDisconnect = "RAV_Disconnect";
inline constexpr const char* kGetDrawNiangCardResult = "RAV_GetDrawNiangCardResult";
inline constexpr const char* kGetFriendFightGameResult = "RAV_GetFriendFightGameResult";
inline constexpr const char* kGetRandomMatchUserInfo = "RAV_GetRandomMatchUserInfo";
inline constexpr const char* kGetStandAloneGameResult = "RAV_GetStandAloneGameResult";
inline constexpr const char* kInviteFightGameWithFriend = "RAV_InviteFightGameWithFriend";
inline constexpr const char* kReceiveFriendFightGameAgainInvitation =
    "RAV_ReceiveFriendFightGameAgainInvitation";
inline constexpr const char* kReceiveFriendFightGameAgainReadyStart =
    "RAV_ReceiveFriendFightGameAgainReadyStart";
inline constexpr const char* kReceiveFriendFightOppositeLeave =
    "RAV_ReceiveFriendFightOppositeLeave";
inline constexpr const char* kReceiveFriendFightReconnectResult =
    "RAV_ReceiveFriendFightReconnectResult";
inline constexpr const char* kReceiveFriendFightRoomTimeOut = "RAV_ReceiveFriendFightRoomTimeOut";
inline constexpr const char* kReceiveFriendLeaveInTheGame = "RAV_ReceiveFriendLeaveInTheGame";
// A friend's online state changed ("<#F_ONLINE#>"). Receive thread.
inline constexpr const char* kFriendPresenceChanged = "RAV_FriendPresenceChanged";
inline constexpr const char* kRefreshGameFriendList = "RAV_RefreshGameFriendList";
inline constexpr const char* kRefreshOnlineNumber = "RAV_RefreshOnlineNumber";
inline constexpr const char* kRefreshUserInfo = "RAV_RefreshUserInfo";
inline constexpr const char* kRefreshUserNiangCard = "RAV_RefreshUserNiangCard";
// QYUserData::cardCopies changed ("<#CARD_COPIES#>"). Receive thread.
inline constexpr const char* kRefreshCardCopies = "RAV_RefreshCardCopies";
inline constexpr const char* kRefreshUserNubiCount = "RAV_RefreshUserNubiCount";
inline constexpr const char* kRefuseInviteFlageGame = "RAV_RefuseInviteFlageGame";
// What a server of the account protocol tells an inviter beyond a refusal
// ("<#FIGHT_REFUSED#>"; object: a TextObject with the friend's uid), and an
// invitee whose inviter withdrew ("<#FIGHT_WITHDRAWN#>"; the inviter's uid).
// Receive thread.
inline constexpr const char* kFightInviteUnreachable = "RAV_FightInviteUnreachable";
inline constexpr const char* kFightInviteUnanswered = "RAV_FightInviteUnanswered";
inline constexpr const char* kFightInviteTooSoon = "RAV_FightInviteTooSoon";
inline constexpr const char* kFightInviteWithdrawn = "RAV_FightInviteWithdrawn";
// A shared picture was saved (desktop; object: a TextObject with its path,
// empty when it could not be saved). Main thread.
inline constexpr const char* kSharePictureSaved = "RAV_SharePictureSaved";
// A shared picture was handed on as a download (a page; object: a
// TextObject with the file's name, empty when it failed). Main thread.
inline constexpr const char* kSharePictureDownloaded = "RAV_SharePictureDownloaded";
// The server granted Nubi for a share (object: a TextObject with the
// number). Receive thread.
inline constexpr const char* kShareNubiGranted = "RAV_ShareNubiGranted";

// The account login (AccountLogin), posted on the main thread. The object
// is a TextObject with the number named.
inline constexpr const char* kAccountMade = "RAV_AccountMade";      // the new uid
inline constexpr const char* kAccountProven = "RAV_AccountProven";  // the uid
inline constexpr const char* kAccountLinked = "RAV_AccountLinked";  // the linked uid
inline constexpr const char* kLinkRefused = "RAV_LinkRefused";      // the reason
inline constexpr const char* kProofRefused = "RAV_ProofRefused";    // the reason
inline constexpr const char* kSignedOutHere = "RAV_SignedOutHere";  // "<#KICKED#>" reason
// A link code for another device (object: its text), and what became of it.
// Receive thread.
inline constexpr const char* kLinkCode = "RAV_LinkCode";
inline constexpr const char* kLinkUsed = "RAV_LinkUsed";
inline constexpr const char* kLinkExpired = "RAV_LinkExpired";
// The other devices were signed out (object: how many). Receive thread.
inline constexpr const char* kSignedOutOthers = "RAV_SignedOutOthers";
// Friends made by code; the object is a QYFriendNews. Receive thread.
inline constexpr const char* kFriendCode = "RAV_FriendCode";            // code, link
inline constexpr const char* kAddFriendAnswer = "RAV_AddFriendAnswer";  // result, uid
inline constexpr const char* kBefriended = "RAV_Befriended";            // uid, name
// After the friend left QYUserData::gameFriends.
inline constexpr const char* kFriendRemoved = "RAV_FriendRemoved";  // uid

}  // namespace notifications
