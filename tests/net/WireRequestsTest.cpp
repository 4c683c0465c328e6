// The bytes of every request the client writes.

#include <functional>

#include "NetFixture.h"
#include "data/QYUserData.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetControl.h"

namespace nettest {
namespace {

using Requests = NetFixture;

// Spells out the expected bytes by hand, without T and I, and so checks the encoding itself, on
// which the other tests here build.
TEST_F(Requests, PrimitivesWriteLittleEndianIntsAndLengthPrefixedTexts) {
    connect();
    QYBNSocketUitl::sendInt(1);
    QYBNSocketUitl::sendString("");  // nothing at all, not even a length
    QYBNSocketUitl::sendString("ab");
    // The given length decides, not the text: with 0, nothing of "xyz" is written, and -2 follows
    // directly behind "ab".
    QYBNSocketUitl::sendStr("xyz", 0);
    QYBNSocketUitl::sendInt(-2);
    // The explicit sizes are needed because a string built from a plain literal ends at its first
    // zero byte. "ab" stands in a literal of its own, since a and b are hex digits and would be
    // taken into the \x00 before them. The -2 is sent in two's complement, lowest byte first: fe
    // ff ff ff.
    EXPECT_TRUE(peer.expect(std::string("\x01\x00\x00\x00", 4) +
                            std::string("\x02\x00\x00\x00"
                                        "ab",
                                        6) +
                            std::string("\xfe\xff\xff\xff", 4)));
}

TEST_F(Requests, EveryRequestWritesItsTagAndFieldsInOrder) {
    struct Case {
        const char* what;
        std::function<void()> send;
        std::string bytes;
    };
    // Requests without arguments are stored directly, the others in lambdas that fix their values.
    // Distinct numbers such as 31 and 32 expose a swapped field. A win or loss goes out as a full
    // int, 1 or 0.
    const std::vector<Case> cases = {
        {"requestUserInfo", QYNetControl::requestUserInfo, T("<#GET_USER_INFO#>")},
        {"requestUserNubiCount", QYNetControl::requestUserNubiCount, T("<#REFRESH_BEAN#>")},
        {"requestUserNiangCard", QYNetControl::requestUserNiangCard, T("<#NIANG_CARD#>")},
        {"requestGameFriendList", QYNetControl::requestGameFriendList, T("<#U_FRIENDS#>")},
        {"requestOnlineNumber", QYNetControl::requestOnlineNumber, T("<#QUERY_ONLINE#>")},
        {"checkNetwork", QYNetControl::checkNetwork, T("<#QUERY_ONLINE#>")},
        {"requestFightWithFriend", [] { QYNetControl::requestFightWithFriend(31); },
         T("<#FIGHT#>") + I(31)},
        {"sendAgreeFightInvite", [] { QYNetControl::sendAgreeFightInvite(32); },
         T("<#FIGHT_AGREE#>") + I(32)},
        {"sendRefuseFightInvite", [] { QYNetControl::sendRefuseFightInvite(33); },
         T("<#FIGHT_UN_AGREE#>") + I(33)},
        {"readyOfFriendFightGame", QYNetControl::readyOfFriendFightGame, T("<#READY_TO_FINISH#>")},
        {"sendCleanIconOfFriendFight", QYNetControl::sendCleanIconOfFriendFight,
         T("<#ADD_POINT#>")},
        {"sendLeaveRoomOfFriendFight", QYNetControl::sendLeaveRoomOfFriendFight,
         T("<#QUIT_GAME#>")},
        {"sendGameAgainOfFriendFight", [] { QYNetControl::sendGameAgainOfFriendFight(34); },
         T("<#FIGHT_IN_GAME#>") + I(34)},
        {"sendAgreeGameAgainOfFriendFight",
         [] { QYNetControl::sendAgreeGameAgainOfFriendFight(35); },
         T("<#FIGHT_AGREE_INGAME#>") + I(35)},
        {"sendLeaveFriendFightGameOfGameOver",
         [] { QYNetControl::sendLeaveFriendFightGameOfGameOver(36); },
         T("<#QUIT_TO_MENU#>") + I(36)},
        {"reconnectOfFriendFight (uid before room)",
         [] { QYNetControl::reconnectOfFriendFight(7, 900); },
         T("<#RECONNECT_PK#>") + I(7) + I(900)},
        {"backGameAfterEnterforeground", [] { QYNetControl::backGameAfterEnterforeground(901); },
         T("<#RETURN_GAME#>") + I(901)},
        {"sendRandomMatch", QYNetControl::sendRandomMatch, T("<#GET_RANDOM_PLAYER#>")},
        {"sendStandAloneGameResult(true)", [] { QYNetControl::sendStandAloneGameResult(true); },
         T("<#JIANGLI#>") + I(1)},
        {"sendStandAloneGameResult(false)", [] { QYNetControl::sendStandAloneGameResult(false); },
         T("<#JIANGLI#>") + I(0)},
        {"sendDrawNiangCardAward", QYNetControl::sendDrawNiangCardAward, T("<#EXTRACT_CARD#>")},
        {"requestGetNubi", [] { QYNetControl::requestGetNubi(20); },
         T("<#ADD_LIGHT_BEAN#>") + I(20)},
    };
    connect();
    for (const Case& c : cases) {
        c.send();
        // All rows share one stream, so a surplus byte from one request makes the next row fail;
        // look at the row before as well.
        EXPECT_TRUE(peer.expect(c.bytes)) << c.what;
    }
}

// The withdrawal is a message of the account protocol: a connection that
// has not proven its login sends nothing (a server of the phone's protocol
// would read the tag as garbage).
TEST_F(Requests, AWithdrawalGoesOnlyOnAProvenLogin) {
    connect();
    struct Case {
        bool proven;
        std::string bytes;
    };
    // Without a proven login the expected bytes are empty, so the marker must be the first thing
    // the peer gets.
    for (const Case& c : {Case{false, ""}, Case{true, T("<#FIGHT_CANCEL#>") + I(37)}}) {
        SCOPED_TRACE(c.proven);
        QYNetControl::assumeExtendedProtocolForTest(c.proven);
        QYNetControl::sendCancelFightInvite(37);
        // Sent in both rows, it makes a missing withdrawal visible at once, without waiting for a
        // timeout.
        QYNetControl::requestOnlineNumber();  // a marker
        EXPECT_TRUE(peer.expect(c.bytes + T("<#QUERY_ONLINE#>")));
    }
    EXPECT_TRUE(logs.contains("no withdrawal on a connection without the account messages"));
    // The setting is made through a static call and does not end with the fixture object, so it is
    // put back here.
    QYNetControl::assumeExtendedProtocolForTest(false);
}

TEST_F(Requests, LoginWhileConnectedSendsNothingAndSucceeds) {
    connect(7);
    // Both levels are tried with other uids, 8 and 9, than the 7 already logged in; each reports
    // success and leaves the connection as it is.
    EXPECT_TRUE(QYNetControl::connectServerWithIp("127.0.0.1", peer.port(), 8));
    EXPECT_TRUE(QYBNSocketUitl::loginServer("127.0.0.1", peer.port(), 9));
    // Acts as the marker: had either call sent a login, its bytes would come before this tag.
    QYNetControl::requestUserInfo();
    EXPECT_TRUE(peer.expect(T("<#GET_USER_INFO#>")));
}

TEST_F(Requests, RequestsWhileDisconnectedSendNothing) {
    connect();
    QYNetControl::closeConnect();
    EXPECT_FALSE(QYNetControl::isConnect());
    // Both a full request and a bare int are tried, as each must quietly do nothing without a
    // connection.
    QYNetControl::requestUserInfo();
    QYBNSocketUitl::sendInt(5);
    EXPECT_TRUE(peer.clientClosed());
    // The peer has seen the close, so a short wait of 10 ms is enough to show that no byte came
    // before it.
    EXPECT_EQ(peer.read(1, std::chrono::milliseconds(10)), "");
}

TEST_F(Requests, ConnectByNameResolvesAndLogsIn) {
    // The address line is read from standard output and not from the captured log.
    testing::internal::CaptureStdout();
    ASSERT_TRUE(QYNetControl::connectServerWithName("127.0.0.1", peer.port(), 5));
    std::string out = testing::internal::GetCapturedStdout();
    // The line ends in a slash and the letter n, two ordinary characters and not a line break.
    EXPECT_NE(out.find(" address:127.0.0.1/n"), std::string::npos) << out;
    // This test does not use the fixture's connect(), so it accepts the client itself and sees the
    // login message, the tag followed by the uid.
    ASSERT_TRUE(peer.accept());
    EXPECT_TRUE(peer.expect(T("<#CONNECT#>") + I(5)));
}

TEST_F(Requests, ConnectByNameWithAnIPv6AddressDoesNotOverflowAndFails) {
    // A full IPv6 text is 39 characters: more than a 32-byte buffer holds.
    const char* longest = "ffff:ffff:ffff:ffff:ffff:ffff:255.255.255.255";
    testing::internal::CaptureStdout();
    EXPECT_FALSE(QYNetControl::connectServerWithName(longest, peer.port(), 5));
    std::string out = testing::internal::GetCapturedStdout();
    EXPECT_NE(out.find(" address:ffff:ffff:ffff:ffff:ffff:ffff:ffff:ffff/n"), std::string::npos)
        << out;
    // The failed attempt is reported to the game as well as to the caller, and exactly once.
    EXPECT_EQ(recorder->count("RAV_Disconnect"), 1);
}

}  // namespace
}  // namespace nettest
