/*
 * Turns game actions into messages for the server: a tag text, then the fields that belong to it,
 * gathered by one writer. Connecting, closing and the connection's state are passed on to
 * QYBNSocketUitl, so the only state kept here is a flag for tests. Requests beyond the phone's
 * protocol first ask speaksExtendedProtocol() and send nothing when it says no. No request waits
 * for its answer; a return value, where there is one, tells only what happened on this side.
 */
#include "net/QYNetControl.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <sys/socket.h>

#include <atomic>
#include <cstdio>
#include <initializer_list>
#include <string>
#include <vector>

#include "engine/core/Log.h"
#include "net/AccountLogin.h"
#include "net/QYBNSocketUitl.h"

namespace {

// The flag lives inside the function so that it exists from the first call on, whatever the
// start-up order of other globals. It is atomic because speaksExtendedProtocol() may be asked on
// any thread.
std::atomic<bool>& provenLogin() {
    static std::atomic<bool> proven{false};
    return proven;
}

// Writes the tag, then the fields in list order; without fields the tag goes alone. No field count
// is written, so number and order must match what the server reads for that tag. The writer has to
// be declared before the first send and live to the end of the function, or the parts would not
// leave together.
void sendMessage(const char* tag, std::initializer_list<int> fields = {}) {
    QYBNSocketUitl::MessageWriter message;
    QYBNSocketUitl::sendString(tag);
    for (int field : fields) {
        QYBNSocketUitl::sendInt(field);
    }
}

}  // namespace

bool QYNetControl::connectServerWithIp(const char* ip, unsigned short port, int uid) {
    return QYBNSocketUitl::loginServer(ip, port, uid);
}

// The lookup blocks the calling thread. A null name or a failed lookup leaves the list empty and
// still reaches the login call, which then reports the failure as it does when no address
// connects.
bool QYNetControl::connectServerWithName(const char* name, unsigned short port, int uid) {
    // Large enough for any IPv6 text, so a long address can never overflow it.
    char buffer[INET6_ADDRSTRLEN] = {};
    std::vector<std::string> addresses;
    addrinfo hints{};
    hints.ai_family = AF_UNSPEC;
    // Without a socket type the resolver may list the same address once for each type, and each
    // would be tried again.
    hints.ai_socktype = SOCK_STREAM;
    addrinfo* result = nullptr;
    if (name != nullptr && ::getaddrinfo(name, nullptr, &hints, &result) == 0) {
        for (addrinfo* a = result; a != nullptr; a = a->ai_next) {
            const void* address = nullptr;
            if (a->ai_family == AF_INET) {
                // The family decides the cast, since the address bytes sit at different offsets in
                // the two structures and inet_ntop wants only those bytes.
                address = &reinterpret_cast<const sockaddr_in*>(a->ai_addr)->sin_addr;
            } else if (a->ai_family == AF_INET6) {
                address = &reinterpret_cast<const sockaddr_in6*>(a->ai_addr)->sin6_addr;
            } else {
                continue;
            }
            if (::inet_ntop(a->ai_family, address, buffer, sizeof buffer) != nullptr) {
                std::printf(" address:%s/n", buffer);
                // Copied into a string, because the next address overwrites the buffer.
                addresses.emplace_back(buffer);
            }
        }
        std::fflush(stdout);
        ::freeaddrinfo(result);
    }
    // In the resolver's order until one connects: a name with addresses of
    // both kinds must not fail on the one kind the transport cannot reach.
    return QYBNSocketUitl::loginServerToFirstOf(addresses, port, uid, name != nullptr ? name : "");
}

QYLoginBackoff::Next QYNetControl::nextLoginAttempt(int& delaySeconds) {
    return QYBNSocketUitl::nextLoginAttempt(delaySeconds);
}

void QYNetControl::startLoginRound() {
    AccountLogin::resumeLogins();
    QYBNSocketUitl::startLoginRound();
}

void QYNetControl::closeConnect() {
    QYBNSocketUitl::closeConnect();
}

// A snapshot: the connection may be lost right after the answer.
bool QYNetControl::isConnect() {
    return QYBNSocketUitl::_connectFlag.load();
}

// The test flag is asked first; while it is set, the answer is true even without a connection.
bool QYNetControl::speaksExtendedProtocol() {
    return provenLogin().load() || QYBNSocketUitl::speaksExtendedProtocol();
}

void QYNetControl::setupNetworkNotificationSwitch(bool on) {
    QYBNSocketUitl::_notificationSwitch = on;
}

// Sends the same tag as requestOnlineNumber(), so the server cannot tell the two apart.
void QYNetControl::checkNetwork() {
    sendMessage("<#QUERY_ONLINE#>");
}

void QYNetControl::requestUserInfo() {
    sendMessage("<#GET_USER_INFO#>");
}
void QYNetControl::requestUserNubiCount() {
    sendMessage("<#REFRESH_BEAN#>");
}
void QYNetControl::requestUserNiangCard() {
    sendMessage("<#NIANG_CARD#>");
}
void QYNetControl::requestGameFriendList() {
    sendMessage("<#U_FRIENDS#>");
}
void QYNetControl::requestCardCopies() {
    // A request of this game's own: a client speaking only the phone's
    // protocol never sends it (a phone-protocol server would end the
    // connection on an unknown tag).
    if (!speaksExtendedProtocol()) {
        return;
    }
    sendMessage("<#CARD_COPIES#>");
}
void QYNetControl::requestOnlineNumber() {
    sendMessage("<#QUERY_ONLINE#>");
}
void QYNetControl::requestFightWithFriend(int friendUid) {
    sendMessage("<#FIGHT#>", {friendUid});
}
void QYNetControl::sendAgreeFightInvite(int inviterUid) {
    sendMessage("<#FIGHT_AGREE#>", {inviterUid});
}
void QYNetControl::sendRefuseFightInvite(int inviterUid) {
    sendMessage("<#FIGHT_UN_AGREE#>", {inviterUid});
}
void QYNetControl::sendCancelFightInvite(int friendUid) {
    if (!speaksExtendedProtocol()) {
        // A server of the phone's protocol would take the tag for garbage.
        engine::log("QYNetControl: no withdrawal on a connection without the account messages");
        return;
    }
    sendMessage("<#FIGHT_CANCEL#>", {friendUid});
}
// The flag holds for the whole process until it is set back, so a test that sets it must clear it.
void QYNetControl::assumeExtendedProtocolForTest(bool assumed) {
    provenLogin().store(assumed);
}
void QYNetControl::readyOfFriendFightGame() {
    sendMessage("<#READY_TO_FINISH#>");
}
void QYNetControl::sendCleanIconOfFriendFight() {
    sendMessage("<#ADD_POINT#>");
}
void QYNetControl::sendLeaveRoomOfFriendFight() {
    sendMessage("<#QUIT_GAME#>");
}
void QYNetControl::sendGameAgainOfFriendFight(int opponentUid) {
    sendMessage("<#FIGHT_IN_GAME#>", {opponentUid});
}
void QYNetControl::sendAgreeGameAgainOfFriendFight(int opponentUid) {
    sendMessage("<#FIGHT_AGREE_INGAME#>", {opponentUid});
}
void QYNetControl::sendLeaveFriendFightGameOfGameOver(int opponentUid) {
    sendMessage("<#QUIT_TO_MENU#>", {opponentUid});
}
// Both fields are ints, so swapping them would still compile: uid 7 and room 12 must leave as 7,
// then 12.
void QYNetControl::reconnectOfFriendFight(int uid, int roomId) {
    sendMessage("<#RECONNECT_PK#>", {uid, roomId});
}
void QYNetControl::backGameAfterEnterforeground(int roomId) {
    sendMessage("<#RETURN_GAME#>", {roomId});
}
void QYNetControl::sendRandomMatch() {
    sendMessage("<#GET_RANDOM_PLAYER#>");
}
void QYNetControl::sendStandAloneGameResult(bool won) {
    sendMessage("<#JIANGLI#>", {won ? 1 : 0});
}
void QYNetControl::sendDrawNiangCardAward() {
    sendMessage("<#EXTRACT_CARD#>");
}
void QYNetControl::requestGetNubi(int amount) {
    sendMessage("<#ADD_LIGHT_BEAN#>", {amount});
}

void QYNetControl::requestLinkCode() {
    if (speaksExtendedProtocol()) {
        sendMessage("<#LINK_CODE#>");
    }
}
void QYNetControl::requestSignOutOthers() {
    if (speaksExtendedProtocol()) {
        sendMessage("<#SIGN_OUT_OTHERS#>");
    }
}
// Passing true ends the code friends may already hold, so a caller that only shows the code passes
// false.
void QYNetControl::requestFriendCode(bool renew) {
    if (speaksExtendedProtocol()) {
        sendMessage("<#FRIEND_CODE#>", {renew ? 1 : 0});
    }
}
// The result judges the typed text, not the sending: "abcd-efgh" becomes "ABCDEFGH" and gives true
// even where the protocol check keeps it from being sent, while "abc-defg" has seven letters and
// gives false.
bool QYNetControl::requestAddFriend(const std::string& typed) {
    const std::string code = AccountLogin::normalizedCode(typed);
    if (code.size() != AccountLogin::kLinkCodeLetters) {
        return false;
    }
    if (speaksExtendedProtocol()) {
        // Written out here because sendMessage() carries only int fields and this one is text.
        QYBNSocketUitl::MessageWriter message;
        QYBNSocketUitl::sendString("<#ADD_FRIEND#>");
        QYBNSocketUitl::sendStr(code.data(), static_cast<int>(code.size()));
    }
    return true;
}
void QYNetControl::requestRemoveFriend(int friendUid) {
    if (speaksExtendedProtocol()) {
        sendMessage("<#REMOVE_FRIEND#>", {friendUid});
    }
}

// Unlike requestAddFriend(), false here means the connection does not speak the extended protocol,
// so the caller can follow by another way.
bool QYNetControl::requestFollow(int uid) {
    if (!speaksExtendedProtocol()) {
        return false;
    }
    sendMessage("<#FOLLOW#>", {uid});
    return true;
}
