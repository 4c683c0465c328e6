// Online states pushed to friends, heartbeat time-outs and a second login
// replacing the first.
#include <gtest/gtest.h>

#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

class Presence : public ::testing::Test {
  protected:
    Presence()
        : server_([&] {
              auto options = testOptions(dir_.path());
              options.heartbeatTimeoutSeconds = 0.25;
              return options;
          }()) {}

    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    static std::string change(int32_t uid, int32_t state) {
        return encodeText("<#F_ONLINE#>") + encodeInt(1) + encodeInt(uid) + encodeInt(state);
    }

    TempDir dir_;
    InProcessServer server_;
};

TEST_F(Presence, FriendsHearOfLoginLogoutAndRandomMatches) {
    WireClient watcher;
    ASSERT_TRUE(watcher.login(server_.gamePort(), 1));
    WireClient friendOne;
    ASSERT_TRUE(friendOne.login(server_.gamePort(), 2));
    EXPECT_EQ(watcher.waitFor("<#F_ONLINE#>")->raw, change(2, 1));
    // A random match makes the friend busy until it is back in the lobby.
    friendOne.send("<#GET_RANDOM_PLAYER#>");
    EXPECT_EQ(watcher.waitFor("<#F_ONLINE#>")->raw, change(2, 2));
    watcher.send("<#FIGHT#>", {2});
    EXPECT_EQ(watcher.waitFor("<#FIGHT_UN_AGREE#>")->i(0), 2);
    friendOne.send("<#GET_USER_INFO#>");
    EXPECT_EQ(watcher.waitFor("<#F_ONLINE#>")->raw, change(2, 1));
    friendOne.disconnect();
    EXPECT_EQ(watcher.waitFor("<#F_ONLINE#>")->raw, change(2, 0));
    // A stranger's comings and goings are not pushed.
    WireClient stranger;
    ASSERT_TRUE(stranger.login(server_.gamePort(), 40));
    stranger.disconnect();
    watcher.send("<-jump->");
    EXPECT_TRUE(watcher.quietFor(50ms));
}

TEST_F(Presence, SilentConnectionsAreDroppedAndHeartbeatsKeepOthers) {
    WireClient silent;
    WireClient alive;
    ASSERT_TRUE(silent.login(server_.gamePort(), 1));
    ASSERT_TRUE(alive.login(server_.gamePort(), 2));
    for (int k = 0; k < 8; ++k) {
        alive.send("<-jump->");
        std::this_thread::sleep_for(50ms);
    }
    EXPECT_TRUE(silent.closedByServer(500ms));
    EXPECT_TRUE(server_.waitForLog("(uid 1) closed: no heartbeat for 0.25 s"));
    EXPECT_EQ(alive.waitFor("<#F_ONLINE#>")->raw, change(1, 0));
    alive.send("<#QUERY_ONLINE#>");
    EXPECT_EQ(alive.waitFor("<#QUERY_ONLINE#>")->i(0), 1);
}

TEST_F(Presence, SecondLoginReplacesTheOlderConnection) {
    WireClient watcher;
    ASSERT_TRUE(watcher.login(server_.gamePort(), 1));
    WireClient first;
    ASSERT_TRUE(first.login(server_.gamePort(), 2));
    EXPECT_EQ(watcher.waitFor("<#F_ONLINE#>")->raw, change(2, 1));
    WireClient second;
    ASSERT_TRUE(second.login(server_.gamePort(), 2));
    EXPECT_TRUE(first.closedByServer());
    EXPECT_TRUE(server_.waitForLog("closed: replaced by connection"));
    // Friends see no flicker, and the newer connection gets the answers.
    watcher.send("<-jump->");
    EXPECT_TRUE(watcher.quietFor(50ms));
    second.send("<#QUERY_ONLINE#>");
    EXPECT_EQ(second.waitFor("<#QUERY_ONLINE#>")->i(0), 2);
    watcher.send("<#FIGHT#>", {2});
    EXPECT_TRUE(second.waitFor("<#FIGHT_APPLY#>"));
}

}  // namespace
}  // namespace mivo::servertest
