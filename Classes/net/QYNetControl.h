#pragma once
// QYNetControl: the requests the game sends to its server, and connecting,
// closing and asking whether a connection exists.
//
// Main thread only (so that two messages never interleave). A request made
// while disconnected sends nothing and reports nothing. Each request leaves
// as one write (QYBNSocketUitl::MessageWriter).

#include <string>

#include "net/QYLoginBackoff.h"

class QYNetControl {
  public:
    // --- connection ---
    /// Connects if not connected, then logs in with `uid`; true when connected.
    static bool connectServerWithIp(const char* ip, unsigned short port, int uid);
    /// Resolves `name` (IPv4 or IPv6), prints every address, and logs in at
    /// the first of them, in the resolver's order, that connects (the
    /// transport reaches IPv4 only); "RAV_Disconnect" once when none does.
    static bool connectServerWithName(const char* name, unsigned short port, int uid);
    /// After "RAV_Disconnect": whether the lobby waits and retries by itself
    /// (QYLoginBackoff); RetryLater fills `delaySeconds`.
    static QYLoginBackoff::Next nextLoginAttempt(int& delaySeconds);
    /// A person asked for the retry (a button): the back-off round restarts,
    /// and logins stopped by being signed out here are allowed again.
    static void startLoginRound();
    static void closeConnect();
    static bool isConnect();
    /// Any thread: the current connection speaks the messages beyond the
    /// phone's protocol (a proven account's connection; docs/accounts.md).
    static bool speaksExtendedProtocol();
    /// Whether losing the connection posts "RAV_Disconnect".
    static void setupNetworkNotificationSwitch(bool on);
    /// Sends "<#QUERY_ONLINE#>".
    static void checkNetwork();
    /// Tests of the screens stand in for a proven connection with this
    /// (speaksExtendedProtocol() then answers true). Any thread.
    static void assumeExtendedProtocolForTest(bool assumed);

    // --- requests (layouts and answers: docs/net.md) ---
    static void requestUserInfo();
    static void requestUserNubiCount();
    static void requestUserNiangCard();
    static void requestGameFriendList();
    static void requestOnlineNumber();
    static void requestFightWithFriend(int friendUid);
    static void sendAgreeFightInvite(int inviterUid);
    static void sendRefuseFightInvite(int inviterUid);
    /// "<#FIGHT_CANCEL#>": withdraws the invitation (a proven login only;
    /// otherwise nothing is sent and a line logged).
    static void sendCancelFightInvite(int friendUid);
    static void readyOfFriendFightGame();
    static void sendCleanIconOfFriendFight();
    static void sendLeaveRoomOfFriendFight();
    static void sendGameAgainOfFriendFight(int opponentUid);
    static void sendAgreeGameAgainOfFriendFight(int opponentUid);
    static void sendLeaveFriendFightGameOfGameOver(int opponentUid);
    static void reconnectOfFriendFight(int uid, int roomId);
    /// This game's own: each owned card's copies ("<#CARD_COPIES#>").
    static void requestCardCopies();
    static void backGameAfterEnterforeground(int roomId);
    static void sendRandomMatch();
    static void sendStandAloneGameResult(bool won);
    static void sendDrawNiangCardAward();
    static void requestGetNubi(int amount);

    // --- the account (only on a connection that speaks the extended
    // protocol; elsewhere nothing is sent) ---
    /// "<#LINK_CODE#>": a one-time code for another device.
    static void requestLinkCode();
    /// "<#SIGN_OUT_OTHERS#>": drops the other devices' keys.
    static void requestSignOutOthers();
    /// "<#FRIEND_CODE#>": this player's code (`renew`: a new one, the old
    /// one ends).
    static void requestFriendCode(bool renew);
    /// "<#ADD_FRIEND#>" with `code` as typed (sent upper-cased, without
    /// spaces and dashes); false, nothing sent, when that is not eight
    /// letters long.
    static bool requestAddFriend(const std::string& code);
    /// "<#REMOVE_FRIEND#>".
    static void requestRemoveFriend(int friendUid);
    /// "<#FOLLOW#>": the server records that this login follows `uid`, as
    /// the follow API would a signed request. False when nothing was sent.
    static bool requestFollow(int uid);
};
