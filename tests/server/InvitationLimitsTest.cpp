// Invitations bounded on the server: one waiting invitation per pair, a
// number per minute per player, a cool-down after a friend's refusal, and
// the reasons an announced inviter is told instead of a bare refusal.
#include <algorithm>
#include <string>

#include <gtest/gtest.h>

#include "ServerHarness.h"
#include "WireClient.h"
#include "server/game/InvitationLimits.h"

namespace mivo::servertest {
namespace {

using mivo::server::InvitationLimits;
using Verdict = InvitationLimits::Verdict;

TEST(InvitationLimits, CountsDeliveriesInASlidingMinuteAndCoolsDownAfterARefusal) {
    const auto t0 = std::chrono::steady_clock::time_point{} + std::chrono::hours(1);
    struct Step {
        const char* what;
        std::chrono::milliseconds at;
        int32_t invitee;
        Verdict expected;
        bool deliver;
    };
    using std::chrono::milliseconds;
    // Three a minute, a cool-down of 10 s.
    const Step steps[] = {
        {"first", milliseconds(0), 2, Verdict::Allowed, true},
        {"second", milliseconds(1000), 3, Verdict::Allowed, true},
        {"third, the limit", milliseconds(2000), 4, Verdict::Allowed, true},
        {"fourth, one past it", milliseconds(3000), 5, Verdict::TooMany, false},
        {"just before the first leaves the minute", milliseconds(59999), 5, Verdict::TooMany,
         false},
        {"the first has left the minute", milliseconds(60000), 5, Verdict::Allowed, true},
        {"full again", milliseconds(60001), 6, Verdict::TooMany, false},
    };
    InvitationLimits limits(3, std::chrono::seconds(10));
    for (const Step& s : steps) {
        EXPECT_EQ(limits.check(1, s.invitee, t0 + s.at), s.expected) << s.what;
        if (s.deliver) {
            limits.delivered(1, t0 + s.at);
        }
    }
    // Another inviter has a minute of its own.
    EXPECT_EQ(limits.check(7, 2, t0 + milliseconds(3000)), Verdict::Allowed);

    // A refusal by the friend: that pair waits 10 s, the friend's other
    // inviters and the inviter's other friends do not.
    InvitationLimits cooling(0, std::chrono::seconds(10));
    cooling.refusedByInvitee(1, 2, t0);
    EXPECT_EQ(cooling.check(1, 2, t0 + milliseconds(9999)), Verdict::CoolingDown);
    EXPECT_EQ(cooling.check(3, 2, t0 + milliseconds(1)), Verdict::Allowed);
    EXPECT_EQ(cooling.check(1, 4, t0 + milliseconds(1)), Verdict::Allowed);
    EXPECT_EQ(cooling.check(1, 2, t0 + milliseconds(10000)), Verdict::Allowed);
    for (int k = 0; k < 1000; ++k) {
        cooling.delivered(1, t0);  // no limit per minute
    }
    EXPECT_EQ(cooling.check(1, 5, t0), Verdict::Allowed);

    // 0 switches the cool-down off; what is old is forgotten.
    InvitationLimits off(3, milliseconds(0));
    off.refusedByInvitee(1, 2, t0);
    EXPECT_EQ(off.check(1, 2, t0), Verdict::Allowed);
    off.delivered(1, t0);
    cooling.refusedByInvitee(1, 2, t0);
    off.forgetOld(t0 + milliseconds(59999));
    EXPECT_EQ(off.trackedCount(), 1U);
    off.forgetOld(t0 + milliseconds(60000));
    EXPECT_EQ(off.trackedCount(), 0U);
    cooling.forgetOld(t0 + milliseconds(10000));
    EXPECT_EQ(cooling.trackedCount(), 0U);
}

class Invitations : public ::testing::Test {
  protected:
    static mivo::server::ServerOptions options(const std::string& dir, double inviteTimeout) {
        auto o = testOptions(dir);
        o.invitesPerMinute = 3;
        o.refusalCooldownSeconds = 10;
        o.inviteTimeoutSeconds = inviteTimeout;
        return o;
    }

    explicit Invitations(double inviteTimeout = 15.0)
        : server_(options(dir_.path(), inviteTimeout)) {}

    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    /// Log in as `uid`, first announcing the messages beyond the phone's.
    bool loginAnnounced(WireClient& client, int32_t uid) {
        if (!client.connect(server_.gamePort())) {
            return false;
        }
        client.announce();
        client.send("<#CHALLENGE#>", {1});
        client.send("<#CONNECT#>", {uid});
        return client.waitFor("<#OK#>").has_value();
    }

    /// Everything the server sent `client` before the answer to a marker
    /// request: whatever reached it up to now, exactly.
    static std::vector<Message> drain(WireClient& client) {
        client.skipped().clear();
        client.send("<#QUERY_ONLINE#>");
        EXPECT_TRUE(client.waitFor("<#QUERY_ONLINE#>"));
        return std::exchange(client.skipped(), {});
    }

    static std::size_t countOf(const std::vector<Message>& messages, const std::string& tag) {
        return static_cast<std::size_t>(std::count_if(
            messages.begin(), messages.end(), [&](const Message& m) { return m.tag == tag; }));
    }

    TempDir dir_;
    InProcessServer server_;
};

TEST_F(Invitations, AThousandInOneWriteReachTheFriendOnce) {
    WireClient a;
    WireClient b;
    ASSERT_TRUE(a.login(server_.gamePort(), 1));
    ASSERT_TRUE(b.login(server_.gamePort(), 2));
    std::string storm;
    for (int k = 0; k < 1000; ++k) {
        storm += encodeRequest("<#FIGHT#>", {2});
    }
    a.sendRaw(storm);
    const auto toInviter = drain(a);
    EXPECT_EQ(countOf(toInviter, "<#FIGHT_APPLY_WAIT#>"), 1000U);  // each one is waiting
    EXPECT_EQ(countOf(toInviter, "<#FIGHT_UN_AGREE#>"), 0U);
    const auto toFriend = drain(b);
    EXPECT_EQ(countOf(toFriend, "<#FIGHT_APPLY#>"), 1U);
    EXPECT_EQ(server_.logLines("already waiting: not sent again").size(), 999U);

    // Answered, the pair may try again (and the friend refuses: cool-down).
    b.send("<#FIGHT_UN_AGREE#>", {1});
    EXPECT_EQ(a.waitFor("<#FIGHT_UN_AGREE#>")->raw,
              encodeText("<#FIGHT_UN_AGREE#>") + encodeInt(2));
    a.send("<#FIGHT#>", {2});
    EXPECT_EQ(a.waitFor("<#FIGHT_UN_AGREE#>")->raw,
              encodeText("<#FIGHT_UN_AGREE#>") + encodeInt(2));
    EXPECT_EQ(countOf(drain(b), "<#FIGHT_APPLY#>"), 0U);
    EXPECT_TRUE(server_.waitForLog("refused: the friend refused within 10 s"));
}

TEST_F(Invitations, AtMostThreeAMinuteFromOnePlayer) {
    WireClient a;
    ASSERT_TRUE(a.login(server_.gamePort(), 1));
    std::vector<std::unique_ptr<WireClient>> friends;
    for (int32_t uid = 2; uid <= 5; ++uid) {
        friends.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(friends.back()->login(server_.gamePort(), uid));
    }
    for (int32_t uid = 2; uid <= 4; ++uid) {  // up to the limit
        a.send("<#FIGHT#>", {uid});
        ASSERT_TRUE(a.waitFor("<#FIGHT_APPLY_WAIT#>")) << uid;
        EXPECT_EQ(countOf(drain(*friends[static_cast<std::size_t>(uid - 2)]), "<#FIGHT_APPLY#>"),
                  1U);
    }
    a.send("<#FIGHT#>", {5});  // one past it
    const auto refused = a.waitFor("<#FIGHT_UN_AGREE#>");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->i(0), 5);
    EXPECT_EQ(countOf(drain(*friends[3]), "<#FIGHT_APPLY#>"), 0U);
    EXPECT_TRUE(server_.waitForLog("3 invitations within a minute already"));
    // Refusals the server makes itself do not count: an offline friend.
    WireClient c;
    ASSERT_TRUE(c.login(server_.gamePort(), 6));
    c.send("<#FIGHT#>", {3});
    ASSERT_TRUE(c.waitFor("<#FIGHT_APPLY_WAIT#>"));
}

TEST_F(Invitations, OnlyThePersonsRefusalStartsACoolDown) {
    WireClient a;
    WireClient b;
    WireClient d;
    ASSERT_TRUE(a.login(server_.gamePort(), 1));
    ASSERT_TRUE(d.login(server_.gamePort(), 4));
    // Offline: refused by the server, no cool-down once the friend is there.
    a.send("<#FIGHT#>", {2});
    ASSERT_TRUE(a.waitFor("<#FIGHT_UN_AGREE#>"));
    ASSERT_TRUE(b.login(server_.gamePort(), 2));
    a.send("<#FIGHT#>", {2});
    ASSERT_TRUE(a.waitFor("<#FIGHT_APPLY_WAIT#>"));
    ASSERT_TRUE(b.waitFor("<#FIGHT_APPLY#>"));
    // A second inviter while the first is on the friend's screen: the game
    // refuses it by itself, which starts no cool-down for that inviter.
    d.send("<#FIGHT#>", {2});
    ASSERT_TRUE(d.waitFor("<#FIGHT_APPLY_WAIT#>"));
    ASSERT_TRUE(b.waitFor("<#FIGHT_APPLY#>"));
    b.send("<#FIGHT_UN_AGREE#>", {4});
    ASSERT_TRUE(d.waitFor("<#FIGHT_UN_AGREE#>"));
    EXPECT_TRUE(server_.waitForLog("4 -> 2 refused while another was shown"));
    d.send("<#FIGHT#>", {2});
    ASSERT_TRUE(d.waitFor("<#FIGHT_APPLY_WAIT#>"));
    EXPECT_EQ(countOf(drain(b), "<#FIGHT_APPLY#>"), 1U);
    // The person refuses the first: that pair cools down, at once.
    b.send("<#FIGHT_UN_AGREE#>", {1});
    ASSERT_TRUE(a.waitFor("<#FIGHT_UN_AGREE#>"));
    a.send("<#FIGHT#>", {2});
    ASSERT_TRUE(a.waitFor("<#FIGHT_UN_AGREE#>"));
    EXPECT_EQ(countOf(drain(b), "<#FIGHT_APPLY#>"), 0U);
}

TEST_F(Invitations, AnAnnouncedInviterIsToldWhyAndMayWithdraw) {
    WireClient a;
    WireClient b;
    WireClient phone;
    ASSERT_TRUE(loginAnnounced(a, 1));
    ASSERT_TRUE(loginAnnounced(b, 2));
    ASSERT_TRUE(phone.login(server_.gamePort(), 3));
    const auto refusedWith = [&](int32_t invitee) -> std::optional<Message> {
        a.send("<#FIGHT#>", {invitee});
        return a.waitFor("<#FIGHT_REFUSED#>");
    };
    // Not reachable: offline (and the bytes exactly).
    auto refused = refusedWith(5);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->raw, encodeText("<#FIGHT_REFUSED#>") + encodeInt(5) + encodeInt(2));

    // Withdrawn: the announced invitee hears it; a refusal afterwards finds
    // nothing to refuse and starts no cool-down.
    a.send("<#FIGHT#>", {2});
    ASSERT_TRUE(b.waitFor("<#FIGHT_APPLY#>"));
    a.send("<#FIGHT_CANCEL#>", {2});
    EXPECT_EQ(b.waitFor("<#FIGHT_WITHDRAWN#>")->raw,
              encodeText("<#FIGHT_WITHDRAWN#>") + encodeInt(1));
    b.send("<#FIGHT_UN_AGREE#>", {1});
    EXPECT_TRUE(server_.waitForLog("refusal of uid 2 to 1 ignored"));

    // Refused by the friend, then cooling down.
    a.send("<#FIGHT#>", {2});
    ASSERT_TRUE(b.waitFor("<#FIGHT_APPLY#>"));
    b.send("<#FIGHT_UN_AGREE#>", {1});
    refused = a.waitFor("<#FIGHT_REFUSED#>");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->i(1), 1);
    refused = refusedWith(2);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->i(1), 4);

    // Withdrawn from a phone-protocol invitee: it is told nothing it would
    // not understand, and its agreement afterwards opens no room.
    a.send("<#FIGHT#>", {3});
    ASSERT_TRUE(phone.waitFor("<#FIGHT_APPLY#>"));
    a.send("<#FIGHT_CANCEL#>", {3});
    EXPECT_TRUE(server_.waitForLog("fight invitation 1 -> 3 withdrawn"));
    const auto toPhone = drain(phone);
    EXPECT_TRUE(toPhone.empty()) << toPhone.front().tag;
    EXPECT_TRUE(phone.unknownTag().empty()) << phone.unknownTag();
    phone.send("<#FIGHT_AGREE#>", {1});
    EXPECT_TRUE(server_.waitForLog("agreement of uid 3 to 1 ignored"));

    // Too many: three were delivered this minute.
    WireClient d;
    ASSERT_TRUE(d.login(server_.gamePort(), 4));
    refused = refusedWith(4);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->i(1), 5);

    // The invitee leaves while the invitation waits: not reachable.
    WireClient c;
    ASSERT_TRUE(loginAnnounced(c, 6));
    c.send("<#FIGHT#>", {3});
    ASSERT_TRUE(phone.waitFor("<#FIGHT_APPLY#>"));
    phone.disconnect();
    refused = c.waitFor("<#FIGHT_REFUSED#>");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->i(0), 3);
    EXPECT_EQ(refused->i(1), 2);
}

class InvitationTimeOut : public Invitations {
  protected:
    InvitationTimeOut() : Invitations(0.2) {}
};

TEST_F(InvitationTimeOut, AnnouncedInviterHearsNoAnswerThePhoneHearsNothing) {
    WireClient announced;
    WireClient phone;
    WireClient b;
    ASSERT_TRUE(loginAnnounced(announced, 1));
    ASSERT_TRUE(phone.login(server_.gamePort(), 3));
    ASSERT_TRUE(b.login(server_.gamePort(), 2));
    announced.send("<#FIGHT#>", {2});
    phone.send("<#FIGHT#>", {2});
    ASSERT_TRUE(phone.waitFor("<#FIGHT_APPLY_WAIT#>"));
    const auto noAnswer = announced.waitFor("<#FIGHT_REFUSED#>");
    ASSERT_TRUE(noAnswer);
    EXPECT_EQ(noAnswer->raw, encodeText("<#FIGHT_REFUSED#>") + encodeInt(2) + encodeInt(3));
    // Both lapsed in the same sweep (the phone's invitation came later by
    // less than a sweep): it was told nothing.
    b.send("<#FIGHT_AGREE#>", {3});
    ASSERT_TRUE(server_.waitForLog("agreement of uid 2 to 3 ignored"));
    const auto toPhone = drain(phone);
    EXPECT_TRUE(toPhone.empty()) << toPhone.front().tag;
}

}  // namespace
}  // namespace mivo::servertest
