// A server that sends what no honest one would: texts at the connection's
// bound where a name belongs, more friends than anyone has, an answer to
// every login that puts the stream out of step. The client keeps bounded
// copies, stays in step, and stops reconnecting at full speed.

#include "NetFixture.h"
#include "data/QYDataAccess.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/core/Ref.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYLoginBackoff.h"
#include "net/QYMessageDispatcher.h"
#include "net/QYNetControl.h"
#include "net/QYTextLimits.h"

namespace nettest {
namespace {

const std::string kHuge(static_cast<std::size_t>(QYBNSocketUitl::kMaxTextLength), 'n');

// --- display limits ---------------------------------------------------------

TEST(TextLimits, CutsAtTheLimitOnACharacterBoundary) {
    const std::string han = "\xe5\x90\x8d";               // 名, 3 bytes
    const std::string emoji = "\xf0\x9f\x98\x80";         // 😀, 4 bytes
    const std::string stray(6, static_cast<char>(0x80));  // continuation bytes only
    struct Case {
        std::string text;
        std::size_t limit;
        std::string kept;
    };
    const std::vector<Case> cases = {
        {"abcd", 4, "abcd"},                           // at the limit: whole
        {"abcde", 4, "abcd"},                          // one past
        {"ab" + han, 5, "ab" + han},                   // a character ending at the limit
        {"ab" + han + "c", 5, "ab" + han},             // one byte past it
        {"abc" + han, 5, "abc"},                       // a character across the limit
        {"abcd" + han, 5, "abcd"},                     // its first byte at the limit
        {"a" + emoji + "b", 4, "a"},                   // a 4-byte character across it
        {"a" + emoji, 5, "a" + emoji},                 // a 4-byte character ending at it
        {"ab" + stray, 5, "ab" + stray.substr(0, 3)},  // not UTF-8: cut at the limit
        {"", 0, ""},
        {"x", 0, ""},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(QYTextLimits::cutAtCharacter(c.text, c.limit), c.kept)
            << c.text.size() << " bytes, limit " << c.limit;
    }
    EXPECT_EQ(QYTextLimits::name(std::string(QYTextLimits::kMaxNameBytes, 'a')).size(), 64u);
    EXPECT_EQ(QYTextLimits::name(std::string(QYTextLimits::kMaxNameBytes + 1, 'a')).size(), 64u);
    EXPECT_EQ(QYTextLimits::address(std::string(1025, 'a')).size(), 1024u);
}

class Hostile : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        connect(7);
    }
};

// Every text that reaches a screen, sent at the connection's own bound: the
// record keeps its display limit and the next message is read in step.
TEST_F(Hostile, NamesAndAddressesAtTheTextBoundKeepTheirDisplayLimits) {
    std::string hanName;
    while (hanName.size() + 3 <= static_cast<std::size_t>(QYBNSocketUitl::kMaxTextLength)) {
        hanName += "\xe5\x90\x8d";  // 名: 64 is no multiple of 3, so the cut moves back
    }
    peer.send(T("<#GET_USER_INFO#>") + T(hanName) + T(kHuge) + I(4) + I(30) + I(200) + I(77));
    peer.send(T("<#GET_RANDOM_PLAYER#>") + I(9) + T(kHuge) + T(kHuge) + I(3) + I(1) + I(5) + I(1) +
              I(2) + I(3) + I(4) + I(5) + I(6) + I(7));
    peer.send(T("<#U_FRIENDS#>") + I(1) + I(11) + T(kHuge) + T(kHuge) + I(2) + I(1));
    ASSERT_TRUE(fence());
    const std::string name = QYUserData::userInfo->getName();
    EXPECT_EQ(name.size(), 63u);  // 21 whole characters
    EXPECT_EQ(name, hanName.substr(0, 63));
    EXPECT_EQ(QYUserData::userInfo->getHeadUrl().size(), QYTextLimits::kMaxAddressBytes);
    EXPECT_EQ(QYUserData::userInfo->getNubiCount(), 77);
    EXPECT_EQ(QYPlayerData::opponentInfo->getName().size(), QYTextLimits::kMaxNameBytes);
    EXPECT_EQ(QYPlayerData::opponentInfo->getHeadUrl().size(), QYTextLimits::kMaxAddressBytes);
    EXPECT_EQ(QYPlayerData::systemAIDifficulty[6].load(), 7);
    engine::RefPtr<QYGameFriendInfoModel> buddy = QYUserData::findGameFriend(11);
    ASSERT_NE(buddy, nullptr);
    EXPECT_EQ(buddy->getName().size(), QYTextLimits::kMaxNameBytes);
    EXPECT_EQ(buddy->getHeadUrl().size(), QYTextLimits::kMaxAddressBytes);
    EXPECT_EQ(buddy->getLevel(), 2);

    // The inviter's record goes to the lobby with the notification.
    peer.send(T("<#FIGHT_APPLY#>") + I(12) + T(kHuge) + T(kHuge) + I(6));
    ASSERT_TRUE(recorder->waitFor("RAV_InviteFightGameWithFriend"));
    std::vector<Posted> posted = recorder->all();
    auto* inviter = dynamic_cast<QYUserInfoModel*>(posted.back().object.get());
    ASSERT_NE(inviter, nullptr);
    EXPECT_EQ(inviter->getName().size(), QYTextLimits::kMaxNameBytes);
    EXPECT_EQ(inviter->getHeadUrl().size(), QYTextLimits::kMaxAddressBytes);
    EXPECT_EQ(inviter->getLevel(), 6);
    std::printf("kept of a %d-byte text: name %zu bytes, address %zu bytes\n",
                QYBNSocketUitl::kMaxTextLength, QYPlayerData::opponentInfo->getName().size(),
                QYPlayerData::opponentInfo->getHeadUrl().size());
}

std::string friendList(int firstUid, int count, const std::string& name = "f") {
    std::string bytes = T("<#U_FRIENDS#>") + I(count);
    for (int i = 0; i < count; ++i) {
        bytes += I(firstUid + i) + T(name) + T("nopic") + I(1) + I(i % 2);
    }
    return bytes;
}

TEST_F(Hostile, AtMostFiveHundredFriendsAreKeptAndTheRestLoggedOnce) {
    struct Case {
        const char* what;
        int firstUid;
        int count;
        std::size_t held;  // friends held afterwards
        bool logged;
    };
    const std::vector<Case> cases = {
        {"exactly the bound", 1000, 500, 500, false},
        {"the same friends again (replaced)", 1000, 500, 500, false},
        {"one new friend past the bound", 5000, 1, 500, true},
        {"the largest count the connection takes", 20000, QYMessageDispatcher::kMaxCount, 500,
         true},
    };
    for (const Case& c : cases) {
        logs.clear();
        peer.send(friendList(c.firstUid, c.count));
        ASSERT_TRUE(fence()) << c.what;
        std::size_t held = 0;
        {
            QYDataAccess access;
            held = QYUserData::gameFriends.size();
        }
        EXPECT_EQ(held, c.held) << c.what;
        std::printf("friends held after a list of %d (%s): %zu\n", c.count, c.what, held);
        int lines = 0;
        for (const std::string& line : logs.lines()) {
            lines += line.rfind("Friends: ", 0) == 0 ? 1 : 0;
        }
        EXPECT_EQ(lines, c.logged ? 1 : 0) << c.what;
        EXPECT_EQ(recorder->count("RAV_Disconnect"), 0) << c.what;
    }
    EXPECT_EQ(QYUserData::findGameFriend(5000), nullptr);
    ASSERT_NE(QYUserData::findGameFriend(1499), nullptr);

    // A list of 501 from scratch keeps the first 500.
    QYUserData::resetUserData();
    peer.send(friendList(1, 501));
    ASSERT_TRUE(fence());
    EXPECT_NE(QYUserData::findGameFriend(500), nullptr);
    EXPECT_EQ(QYUserData::findGameFriend(501), nullptr);
}

// --- connecting to one of several addresses ---------------------------------

TEST_F(Hostile, LoginGoesToTheFirstAddressThatConnects) {
    disconnectAndSettle();
    const std::string refused = "127.0.0.2";  // the peer listens on 127.0.0.1 only
    struct Case {
        const char* what;
        std::vector<std::string> hosts;
    };
    const std::vector<Case> cases = {
        {"IPv6 first (the transport reaches IPv4)", {"::1", "127.0.0.1"}},
        {"IPv4 first, IPv6 last", {"127.0.0.1", "::1"}},
        {"a refusing address first", {refused, "127.0.0.1"}},
    };
    for (const Case& c : cases) {
        recorder->clear();
        ASSERT_TRUE(QYBNSocketUitl::loginServerToFirstOf(c.hosts, peer.port(), 5)) << c.what;
        ASSERT_TRUE(peer.accept()) << c.what;
        EXPECT_TRUE(peer.expect(T("<#CONNECT#>") + I(5))) << c.what;
        EXPECT_EQ(recorder->count("RAV_Disconnect"), 0) << c.what;
        disconnectAndSettle();
    }
    recorder->clear();
    EXPECT_FALSE(QYBNSocketUitl::loginServerToFirstOf({"::1", refused, ""}, peer.port(), 5));
    EXPECT_EQ(recorder->count("RAV_Disconnect"), 1) << "once, not per address";
    EXPECT_FALSE(QYBNSocketUitl::loginServerToFirstOf({}, peer.port(), 5));
    EXPECT_EQ(recorder->count("RAV_Disconnect"), 2);
}

TEST_F(Hostile, ConnectByNameLogsInOnce) {
    disconnectAndSettle();
    testing::internal::CaptureStdout();
    ASSERT_TRUE(QYNetControl::connectServerWithName("localhost", peer.port(), 5));
    testing::internal::GetCapturedStdout();
    ASSERT_TRUE(peer.accept());
    EXPECT_TRUE(peer.expect(T("<#CONNECT#>") + I(5)));
    EXPECT_EQ(peer.read(1, std::chrono::milliseconds(50)), "");
}

// --- logins that keep failing out of step -----------------------------------

TEST(LoginBackoff, WaitsDoubleToThirtySecondsAfterFiveQuickFailures) {
    QYLoginBackoff backoff;
    int delay = -1;
    for (int i = 0; i < QYLoginBackoff::kFailuresBeforeBackoff; ++i) {
        EXPECT_EQ(backoff.next(delay), QYLoginBackoff::Next::AsUsual) << i;
        backoff.connectionEnded(1000, 1000 + QYLoginBackoff::kQuickFailureMs, true);
    }
    std::vector<int> waits;
    while (backoff.next(delay) == QYLoginBackoff::Next::RetryLater) {
        waits.push_back(delay);
        ASSERT_LT(waits.size(), 10u);
        backoff.connectionEnded(0, 10, true);
    }
    EXPECT_EQ(waits, (std::vector<int>{1, 2, 4, 8, 16, 30}));
    EXPECT_EQ(backoff.next(delay), QYLoginBackoff::Next::AsUsual) << "the alert, until a retry";
    backoff.startRound();  // the alert's button
    ASSERT_EQ(backoff.next(delay), QYLoginBackoff::Next::RetryLater);
    EXPECT_EQ(delay, 1);
}

TEST(LoginBackoff, OnlyQuickOutOfStepEndsCountAndAnyOtherEndClears) {
    struct End {
        std::int64_t lastedMs;
        bool outOfStep;
        int failuresAfter;
    };
    const std::vector<End> ends = {
        {0, true, 1},
        {QYLoginBackoff::kQuickFailureMs, true, 2},  // at the window: counted
        {10, true, 3},
        {QYLoginBackoff::kQuickFailureMs + 1, true, 0},  // one past: a login that held
        {10, true, 1},
        {10, false, 0},  // a plain loss
    };
    QYLoginBackoff backoff;
    for (std::size_t i = 0; i < ends.size(); ++i) {
        backoff.connectionEnded(500, 500 + ends[i].lastedMs, ends[i].outOfStep);
        EXPECT_EQ(backoff.failuresInRow(), ends[i].failuresAfter) << i;
    }
}

// What the transport counts as a login that failed out of step.
TEST_F(Hostile, AnswersThatPutTheStreamOutOfStepAreCounted) {
    disconnectAndSettle();
    struct Case {
        const char* what;
        std::string answer;
        bool closeAfter;  // the peer closes (the answer itself does not end it)
        int failures;     // counted after this answer
    };
    const std::vector<Case> cases = {
        {"negative length", I(-1), false, 1},
        {"length past the bound", I(QYBNSocketUitl::kMaxTextLength + 1), false, 2},
        {"count past the bound", T("<#U_FRIENDS#>") + I(QYMessageDispatcher::kMaxCount + 1), false,
         3},
        {"an unknown tag, then the end", T("<#NO_SUCH_TAG#>"), true, 4},
        {"a good answer, then the end", T("<#QUERY_ONLINE#>") + I(1), true, 0},
        {"a bad length again", I(-7), false, 1},
    };
    for (const Case& c : cases) {
        recorder->clear();
        connect(7);
        peer.send(c.answer);
        if (c.closeAfter) {
            peer.closeClient();
        }
        ASSERT_TRUE(recorder->waitFor("RAV_Disconnect")) << c.what;
        EXPECT_EQ(QYBNSocketUitl::quickLoginFailures(), c.failures) << c.what;
        ASSERT_TRUE(eventually([] { return QYBNSocketUitl::runningReceiveLoops() == 0; }));
        peer.closeClient();
    }
}

}  // namespace
}  // namespace nettest
