// The whole game against a game server that sends what no honest one would:
// texts at the connection's 1 MiB bound in every name and picture address
// and a long friend list of them, or a bad length after every login. The
// game is the real program, headless, driven by its built-in player.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "Process.h"
#include "ScriptedGameServer.h"

namespace {

using namespace std::chrono_literals;

class HostileServerTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/mivo-hostile-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
    }
    void TearDown() override {
        if (!HasFailure()) {
            std::filesystem::remove_all(dir_);
        } else {
            std::printf("logs kept in %s\n", dir_.c_str());
        }
    }

    std::unique_ptr<e2e::Process> startGame(unsigned short port, const std::string& name,
                                            const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {MIVOGAME_BIN,
                                         "--headless",
                                         "--autoplay",
                                         "--server",
                                         "127.0.0.1:" + std::to_string(port),
                                         "--resources",
                                         MIVO_RESOURCE_ROOT,
                                         "--uid",
                                         "1",
                                         "--settings-file",
                                         dir_ + "/" + name + ".kv",
                                         "--follow-base-url",
                                         "https://127.0.0.1:1"};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<e2e::Process>(argv, log(name));
    }
    std::string log(const std::string& name) const { return dir_ + "/" + name + ".log"; }

    /// One match against `script`; the peak resident size the game reported
    /// (MiB), or a negative number when it did not finish.
    double peakOfOneMatch(const e2e::ScriptedGameServer::Script& script, const std::string& name) {
        e2e::ScriptedGameServer server(script);
        // At 20× the lobby's 10 s wait for an opponent is still half a second
        // of real time: enough to read three megabyte texts in a sanitizer
        // build on two loaded cores (at 100× it was not, and the match never
        // came).
        auto game =
            startGame(server.port(), name, {"--matches", "1", "--time-scale", "20", "--stats"});
        std::vector<std::string> lines;
        std::optional<int> status = game->wait(180s, lines);
        if (!status || *status != 0) {
            ADD_FAILURE() << name << " did not finish\n" << e2e::readFile(log(name));
            return -1;
        }
        std::string text = e2e::readFile(log(name));
        std::size_t at = text.find("peak-rss-mib=");
        if (at == std::string::npos) {
            ADD_FAILURE() << name << ": no stats line";
            return -1;
        }
        return std::atof(text.c_str() + at + 13);
    }

    std::string dir_;
};

std::string megabyteName() {
    std::string text;
    const std::string han = "\xe5\x90\x8d";  // 名
    while (text.size() + han.size() <= (1u << 20)) {
        text += han;
    }
    return text;
}

// Side by side in one run: a match against ordinary answers, and one where
// every name and picture address is a megabyte and there are 1 000 friends.
TEST_F(HostileServerTest, MegabyteNamesKeepPeakMemoryNearANormalRun) {
    e2e::ScriptedGameServer::Script normal;
    e2e::ScriptedGameServer::Script hostile;
    hostile.text = megabyteName();
    hostile.friends = 1000;
    hostile.invite = true;
    double normalPeak = peakOfOneMatch(normal, "normal");
    double hostilePeak = peakOfOneMatch(hostile, "hostile");
    ASSERT_GT(normalPeak, 0);
    ASSERT_GT(hostilePeak, 0);
    std::string hostileLog = e2e::readFile(log("hostile"));
    EXPECT_NE(hostileLog.find("Friends: 500 of 1000 friends dropped"), std::string::npos);
    std::printf("peak RSS: normal %.1f MiB, megabyte names and 1000 friends %.1f MiB (%+.1f MiB)\n",
                normalPeak, hostilePeak, hostilePeak - normalPeak);
    if (MIVO_SANITIZED) {
        GTEST_SKIP()
            << "both runs finished; the sanitizer's allocator makes the peaks incomparable";
    }
    EXPECT_LT(hostilePeak - normalPeak, 20.0);
}

// A server that answers every login with a bad length: the game must not
// reconnect as fast as its alert can be answered.
TEST_F(HostileServerTest, LoginsThatAlwaysBreakAreRetriedAtGrowingIntervals) {
    e2e::ScriptedGameServer::Script broken;
    broken.breakEveryLogin = true;
    e2e::ScriptedGameServer server(broken);
    // Ten times real time: the waits of 1, 2, 4 and 8 s pass in 1.5 s.
    const auto start = std::chrono::steady_clock::now();
    auto game = startGame(server.port(), "broken", {"--time-scale", "10"});
    bool waiting = false;
    while (!waiting && std::chrono::steady_clock::now() - start < 60s) {
        std::this_thread::sleep_for(20ms);
        waiting = e2e::readFile(log("broken")).find("retrying in 16 s") != std::string::npos;
    }
    const int logins = server.connections();
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    game->signal(SIGTERM);
    std::vector<std::string> rest;
    game->wait(20s, rest);
    ASSERT_TRUE(waiting) << "no back-off within 60 s; " << logins << " logins";
    std::printf(
        "logins until the wait of 16 s against a server that breaks every one: %d in "
        "%.1f s\n",
        logins, seconds);
    // Five quick failures, then one retry after each wait of 1, 2, 4 and 8
    // game seconds, whatever the player presses meanwhile.
    EXPECT_EQ(logins, 9);
    EXPECT_GE(seconds, 1.5);
}

}  // namespace
