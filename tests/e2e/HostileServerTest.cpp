// The whole game against a game server that sends what no honest one would:
// texts at the connection's 1 MiB bound in every name and picture address
// and a long friend list of them, a bad length after every login, or a storm
// of invitations. The game is the real program, headless, driven by its
// built-in player or left in its lobby.

#include <gtest/gtest.h>

#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "Process.h"
#include "ScriptedGameServer.h"

namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

/// The resident size of process `pid` in MiB (0 when unreadable).
double residentMiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::atof(line.c_str() + 6) / 1024.0;
        }
    }
    return 0;
}

/// The CPU seconds (user and system) process `pid` has used (0 when unreadable).
double cpuSeconds(int pid) {
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // Fields after the command name in parentheses, which may hold spaces.
    const std::size_t close = text.rfind(')');
    if (close == std::string::npos) {
        return 0;
    }
    std::istringstream fields(text.substr(close + 2));
    std::string field;
    double ticks = 0;
    for (int i = 3; i <= 15 && fields >> field; ++i) {
        if (i == 14 || i == 15) {  // utime, stime
            ticks += std::atof(field.c_str());
        }
    }
    return ticks / static_cast<double>(sysconf(_SC_CLK_TCK));
}

int countOf(const std::string& text, const std::string& what) {
    int count = 0;
    for (std::size_t at = text.find(what); at != std::string::npos;
         at = text.find(what, at + what.size())) {
        ++count;
    }
    return count;
}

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
    hostile.friendsAfterOpponent = true;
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

// A server that sends 1 000 invitations a second while the game waits in
// its lobby: one invitee alert at a time, the others refused; the game stays
// small, goes quiet once the storm stops, and a SIGTERM ends it at once, in
// the storm or after it.
TEST_F(HostileServerTest, AnInvitationStormLeavesOneAlertAndAQuietGame) {
    struct Case {
        const char* name;
        bool termInStorm;
    };
    const Case cases[] = {{"storm-term", true}, {"storm-after", false}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        e2e::ScriptedGameServer::Script storm;
        storm.invitesPerSecond = 1000;
        storm.stormSeconds = 8;
        e2e::ScriptedGameServer server(storm);
        auto game = startGame(server.port(), c.name, {});
        double peak = 0;
        const Clock::time_point start = Clock::now();
        const auto half = std::chrono::duration<double>(storm.stormSeconds / 2);
        while (!server.stormOver() && Clock::now() - start < 60s) {
            peak = std::max(peak, residentMiB(game->pid()));
            if (c.termInStorm && server.invitationsSent() > 0 && Clock::now() - start > half) {
                break;
            }
            std::this_thread::sleep_for(50ms);
        }
        double quietCpu = -1;
        if (!c.termInStorm) {
            ASSERT_TRUE(server.stormOver()) << e2e::readFile(log(c.name));
            // What was queued is answered: a loaded machine may take longer
            // than the storm to work through the backlog.
            const Clock::time_point answered = Clock::now() + 20s;
            while (server.refusalsRead() < server.invitationsSent() - 1 &&
                   Clock::now() < answered) {
                std::this_thread::sleep_for(50ms);
            }
            std::this_thread::sleep_for(200ms);
            const double before = cpuSeconds(game->pid());
            const Clock::time_point from = Clock::now();
            std::this_thread::sleep_for(3s);
            peak = std::max(peak, residentMiB(game->pid()));
            quietCpu = (cpuSeconds(game->pid()) - before) /
                       std::chrono::duration<double>(Clock::now() - from).count();
        }
        const int sent = server.invitationsSent();
        const Clock::time_point term = Clock::now();
        game->signal(SIGTERM);
        std::vector<std::string> rest;
        std::optional<int> status = game->wait(20s, rest);
        const double exitSeconds = std::chrono::duration<double>(Clock::now() - term).count();
        const std::string text = e2e::readFile(log(c.name));
        const int alerts = countOf(text, "\nalert  == ");
        std::printf(
            "%s: %d invitations sent, %d refusals read, %d alerts made, peak RSS %.1f "
            "MiB, CPU after the storm %s, exit %.2f s after SIGTERM\n",
            c.name, sent, server.refusalsRead(), alerts, peak,
            quietCpu < 0 ? "not measured"
                         : (std::to_string(quietCpu * 100) + " % of a core").c_str(),
            exitSeconds);
        EXPECT_TRUE(status.has_value());
        EXPECT_GT(sent, 0);
        // The first invitation's alert is up for 11.5 s, longer than the
        // storm: every other one is refused.
        EXPECT_EQ(alerts, 1) << text.substr(0, 4000);
        if (!c.termInStorm) {
            EXPECT_EQ(server.refusalsRead(), sent - 1);
        }
        if (MIVO_SANITIZED) {
            continue;  // the sanitizer's allocator and its slowness make the figures meaningless
        }
        EXPECT_LT(exitSeconds, 2.0);
        EXPECT_LT(peak, 150.0);
        if (!c.termInStorm) {
            EXPECT_LT(quietCpu, 0.10);
        }
    }
}

}  // namespace
