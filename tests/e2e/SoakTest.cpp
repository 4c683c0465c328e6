// Soak: one headless game plays random matches in a row against a real
// mivo-server, a hundred times faster than real time. After ten matches
// (caches filled) its resident memory must stay flat: whatever a match
// leaves behind would add up over a long session.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "Process.h"
#include "ServerProcess.h"

namespace {

using namespace std::chrono_literals;

constexpr int kWarmUpMatches = 10;
constexpr int kMeasuredMatches = 100;
constexpr long kAllowedGrowthKiB = 1024;

// The resident size of a running process, KiB (-1 when unreadable).
long residentKiB(int pid) {
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            return std::stol(line.substr(6));
        }
    }
    return -1;
}

TEST(SoakTest, AHundredMatchesAfterTheWarmUpGrowResidentMemoryByLessThanOneMiB) {
    char pattern[] = "/tmp/mivo-soak-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string dir = pattern;
    // The game's clock runs a hundred times faster than the server's: no
    // human-pace reward limits.
    e2e::ServerProcess server(MIVO_SERVER_BIN, dir,
                              {"--min-match-seconds", "0", "--min-clear-ms", "0"});
    ASSERT_TRUE(server.started()) << e2e::readFile(dir + "/server.log");
    const int matches = kWarmUpMatches + kMeasuredMatches;
    e2e::Process game(
        {MIVOGAME_BIN, "--headless", "--autoplay", "--server",
         "127.0.0.1:" + std::to_string(server.gamePort()), "--resources", MIVO_RESOURCE_ROOT,
         "--uid", "1", "--settings-file", dir + "/settings.kv", "--follow-base-url",
         "https://127.0.0.1:" + std::to_string(server.httpsPort()), "--matches",
         std::to_string(matches), "--time-scale", "100"},
        dir + "/game.log");
    ASSERT_TRUE(game.started());

    // A lobby line starts the program and follows every match; the resident
    // size is read there, while the game waits in its lobby.
    std::vector<long> atLobby;
    std::vector<std::string> seen;
    const auto deadline = std::chrono::steady_clock::now() + 300s;
    while (static_cast<int>(atLobby.size()) <= matches &&
           std::chrono::steady_clock::now() < deadline) {
        if (!game.readUntil("lobby", 60s, seen)) {
            break;
        }
        atLobby.push_back(residentKiB(game.pid()));
    }
    std::optional<int> status = game.wait(60s, seen);
    ASSERT_EQ(static_cast<int>(atLobby.size()), matches + 1) << e2e::readFile(dir + "/game.log");
    ASSERT_TRUE(status && *status == 0) << e2e::readFile(dir + "/game.log");

    const long warm = atLobby[kWarmUpMatches];
    const long last = atLobby.back();
    ASSERT_GT(warm, 0);
    ASSERT_GT(last, 0) << "the game ended before its last lobby was measured";
    std::printf(
        "resident memory: %ld KiB at start, %ld KiB after %d matches, %ld KiB after %d "
        "more (%+ld KiB, %.1f KiB per match)\n",
        atLobby.front(), warm, kWarmUpMatches, last, kMeasuredMatches, last - warm,
        static_cast<double>(last - warm) / kMeasuredMatches);
    EXPECT_LT(last - warm, kAllowedGrowthKiB);
    server.stop();
    if (!::testing::Test::HasFailure()) {
        std::filesystem::remove_all(dir);
    } else {
        std::printf("logs kept in %s\n", dir.c_str());
    }
}

}  // namespace
