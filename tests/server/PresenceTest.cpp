// Online states pushed to friends, heartbeat time-outs and a second login
// replacing the first.
#include <gtest/gtest.h>

#include <cstdio>
#include <memory>
#include <thread>
#include <vector>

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

TEST_F(Presence, EverySilentOneOfManyIsDroppedOnTimeWhileOthersComeAndGo) {
    // The time-out checks walk the connections a slice at a time (here six
    // slices of about 10 ms); connections closing in the middle of a round
    // move others around in that walk, and none may be missed.
    constexpr int kEach = 24;
    std::vector<std::unique_ptr<WireClient>> silent;
    std::vector<std::unique_ptr<WireClient>> alive;
    for (int k = 0; k < kEach; ++k) {
        silent.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(silent.back()->login(server_.gamePort(), 100 + k));
        alive.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(alive.back()->login(server_.gamePort(), 200 + k));
    }
    const auto loggedIn = std::chrono::steady_clock::now();
    const auto since = [&] {
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - loggedIn).count();
    };
    for (int beat = 0; beat < 8; ++beat) {
        for (std::size_t k = 0; k < alive.size(); ++k) {
            if (beat == 2 + static_cast<int>(k % 4) && k % 3 == 0) {
                alive[k]->disconnect();  // leaves in the middle of a round
            }
            alive[k]->send("<-jump->");
        }
        if (beat == 3 && since() < 0.24) {
            EXPECT_TRUE(server_.logLines("closed: no heartbeat").empty()) << "before the time-out";
        }
        std::this_thread::sleep_for(50ms);
    }
    // Every silent one goes, at the time-out (0.25 s) plus at most a sweep
    // interval (62 ms), and not one living one.
    EXPECT_TRUE(server_.waitForLog("closed: no heartbeat for 0.25 s", kEach));
    const double elapsed = since();
    for (auto& client : silent) {
        EXPECT_TRUE(client->closedByServer(500ms));
    }
    for (std::size_t k = 0; k < alive.size(); ++k) {
        if (alive[k]->connected()) {
            EXPECT_FALSE(alive[k]->closedByServer(1ms)) << k;
        }
    }
    EXPECT_EQ(server_.logLines("closed: no heartbeat").size(), static_cast<std::size_t>(kEach));
    std::printf(
        "%d silent of %d connections all dropped by %.2f s after their login (time-out 0.25 s)\n",
        kEach, 2 * kEach, elapsed);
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
