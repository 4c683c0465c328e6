// "<#FOLLOW#>": a logged-in client that speaks the account messages follows
// a player over its game connection, for the uid its login proved, with no
// signing prefix on its side; the answers are the follow API's result codes.
// A client of the phone's protocol, which never asked for a challenge, is
// closed as for any tag it cannot know.

#include <gtest/gtest.h>

#include <string>

#include "AccountClient.h"
#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

class FollowMessage : public ::testing::Test {
  protected:
    FollowMessage()
        : server_([&] {
              auto options = testOptions(dir_.path());
              options.login = mivo::server::LoginMode::Keys;
              return options;
          }()) {}
    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }
    int port() const { return server_.gamePort(); }

    struct Player {
        DeviceKey key;
        WireClient client;
        int32_t uid = 0;
    };
    void join(Player& p) {
        const auto uid = makeAccount(p.client, port(), p.key);
        ASSERT_TRUE(uid);
        p.uid = *uid;
        p.client.send("<#CONNECT#>", {p.uid});
        ASSERT_TRUE(p.client.waitFor("<#OK#>"));
    }

    TempDir dir_;
    InProcessServer server_;
};

TEST_F(FollowMessage, TheProvenUidFollowsAndEachRefusalHasTheApisCode) {
    Player a;
    Player b;
    join(a);
    join(b);
    constexpr int32_t kSimulated = 900000001;  // the seed's first simulated player
    const struct {
        const char* what;
        int32_t followee;
        int32_t result;
    } cases[] = {
        {"another player", b.uid, 0},
        {"the same again (kept once)", b.uid, 0},
        {"a simulated player", kSimulated, 0},
        {"oneself", a.uid, 3},
        {"nobody", 899999999, 4},
    };
    for (const auto& c : cases) {
        a.client.send("<#FOLLOW#>", {c.followee});
        const auto answer = a.client.waitFor("<#FOLLOW#>");
        ASSERT_TRUE(answer) << c.what;
        EXPECT_EQ(answer->i(0), c.result) << c.what;
        EXPECT_EQ(answer->i(1), c.followee) << c.what;
    }
    EXPECT_TRUE(server_.waitForLog("follow recorded: " + std::to_string(a.uid) + " follows " +
                                   std::to_string(b.uid)));
    EXPECT_TRUE(server_.waitForLog("follow recorded: " + std::to_string(a.uid) + " follows " +
                                   std::to_string(kSimulated)));
    EXPECT_TRUE(server_.logLines("follows " + std::to_string(a.uid)).empty())
        << "nobody follows oneself";
    // The followed one was told nothing and may follow back.
    b.client.send("<#FOLLOW#>", {a.uid});
    const auto back = b.client.waitFor("<#FOLLOW#>");
    ASSERT_TRUE(back);
    EXPECT_EQ(back->i(0), 0);
}

TEST_F(FollowMessage, BeforeTheLoginTheConnectionIsClosed) {
    Player a;
    join(a);
    WireClient early;
    ASSERT_TRUE(early.connect(port()));
    ASSERT_TRUE(askChallenge(early).has_value());
    early.send("<#FOLLOW#>", {a.uid});
    EXPECT_TRUE(early.closedByServer());
    EXPECT_TRUE(server_.logLines("follows").empty());
}

// On an open server a client logged in by uid alone, of the phone's
// protocol, never meets the tag: sending it ends its connection.
TEST(FollowMessageOpen, AClientThatNeverAskedForAChallengeIsClosed) {
    TempDir dir;
    InProcessServer server(testOptions(dir.path()));
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient phone;
    ASSERT_TRUE(phone.connect(server.gamePort()));
    phone.send("<#CONNECT#>", {1});
    ASSERT_TRUE(phone.waitFor("<#OK#>"));
    phone.send("<#FOLLOW#>", {2});
    EXPECT_TRUE(phone.closedByServer());
    EXPECT_TRUE(server.logLines("follow recorded").empty());
}

}  // namespace
}  // namespace mivo::servertest
