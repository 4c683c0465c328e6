// Online states pushed to friends, heartbeat time-outs and a second login
// replacing the first.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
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
    // The time-out checks walk the connections a slice at a time (here 20
    // slices of 12.5 ms); connections closing in the middle of a round
    // move others around in that walk, and none may be missed. Every check
    // here holds however slowly this machine runs: each silent one is held
    // to its own login time, and the living ones beat until the end.
    using Clock = std::chrono::steady_clock;
    // Its own server with a time-out of 1 s: the living ones' beats every
    // 25 ms leave a stall of most of a second to a loaded machine (at
    // 0.25 s, 48 logins under a sanitizer on two busy cores outran it).
    constexpr double kTimeout = 1.0;
    TempDir dir;
    InProcessServer server([&] {
        auto options = testOptions(dir.path());
        options.heartbeatTimeoutSeconds = kTimeout;
        return options;
    }());
    ASSERT_TRUE(server.ok()) << server.error();
    constexpr int kEach = 24;
    constexpr int32_t kSilentUid = 100;
    constexpr int32_t kAliveUid = 200;
    std::vector<std::unique_ptr<WireClient>> silent;
    std::vector<std::unique_ptr<WireClient>> alive;
    std::vector<Clock::time_point> asked;  // before each silent login was sent
    // A heartbeat every 25 ms, a tenth of the time-out, from the first login
    // on (48 logins may take longer than the time-out on a loaded machine).
    constexpr auto kBeat = std::chrono::milliseconds(25);
    auto lastBeat = Clock::now();
    for (int k = 0; k < kEach; ++k) {
        silent.push_back(std::make_unique<WireClient>());
        asked.push_back(Clock::now());
        ASSERT_TRUE(silent.back()->login(server.gamePort(), kSilentUid + k));
        alive.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(alive.back()->login(server.gamePort(), kAliveUid + k));
        if (Clock::now() - lastBeat >= kBeat) {
            lastBeat = Clock::now();
            for (auto& client : alive) {
                client->send("<-jump->");
            }
        }
    }
    const auto loggedIn = Clock::now();
    std::vector<bool> dropped(kEach, false);
    std::size_t droppedCount = 0;
    std::size_t linesRead = 0;
    // Takes in the drop lines so far: each one a silent uid, none twice, and
    // not before its time-out could have passed on the server.
    const auto readDrops = [&] {
        const auto lines = server.logLines("closed: no heartbeat");
        const auto seen = Clock::now();
        for (; linesRead < lines.size(); ++linesRead) {
            int32_t uid = 0;
            ASSERT_EQ(std::sscanf(lines[linesRead].c_str(), "connection %*u (uid %d)", &uid), 1)
                << lines[linesRead];
            const int32_t k = uid - kSilentUid;
            ASSERT_TRUE(k >= 0 && k < kEach) << "a living one dropped: " << lines[linesRead];
            EXPECT_FALSE(dropped[k]) << "dropped twice: " << uid;
            EXPECT_GE(std::chrono::duration<double>(seen - asked[k]).count(), kTimeout)
                << "dropped before the time-out: " << uid;
            droppedCount += dropped[k] ? 0 : 1;
            dropped[k] = true;
        }
    };
    // Some living ones leave at times spread over the rounds in which the
    // silent ones go (0.8 to 1.33 s after the last login).
    const auto deadline = loggedIn + 10s;
    for (int beat = 0; droppedCount < kEach && Clock::now() < deadline; ++beat) {
        for (std::size_t k = 0; k < alive.size(); ++k) {
            if (k % 3 == 0 && beat == 32 + 3 * static_cast<int>(k % 8) && alive[k]->connected()) {
                alive[k]->disconnect();  // leaves in the middle of a round
            }
            if (alive[k]->connected()) {
                alive[k]->send("<-jump->");
            }
        }
        const auto nextBeat = loggedIn + (beat + 1) * kBeat;
        while (droppedCount < kEach && Clock::now() < nextBeat) {
            const auto left =
                std::chrono::duration_cast<std::chrono::milliseconds>(nextBeat - Clock::now());
            server.waitForLog("closed: no heartbeat", droppedCount + 1,
                              static_cast<int>(std::max<int64_t>(1, left.count())));
            readDrops();
            if (HasFatalFailure()) {
                return;
            }
        }
    }
    const double elapsed = std::chrono::duration<double>(Clock::now() - loggedIn).count();
    EXPECT_EQ(droppedCount, static_cast<std::size_t>(kEach)) << "within 10 s";
    for (auto& client : silent) {
        EXPECT_TRUE(client->closedByServer(500ms));
    }
    // One more beat, then every living one is still there: each has beaten
    // since its last chance to be dropped.
    for (auto& client : alive) {
        if (client->connected()) {
            client->send("<-jump->");
        }
    }
    for (std::size_t k = 0; k < alive.size(); ++k) {
        if (alive[k]->connected()) {
            EXPECT_FALSE(alive[k]->closedByServer(1ms)) << k;
        }
    }
    readDrops();
    EXPECT_EQ(server.logLines("closed: no heartbeat").size(), static_cast<std::size_t>(kEach));
    std::printf(
        "%d silent of %d connections all dropped by %.2f s after the last login (time-out "
        "%.2f s)\n",
        kEach, 2 * kEach, elapsed, kTimeout);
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
