// Hostile hosts against the game port: sockets that never log in, accounts
// made by the thousand, and complaints repeated to fill the log. Other hosts
// are played from other loopback addresses (127.0.0.N).
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include <poll.h>

#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

using Clients = std::vector<std::unique_ptr<WireClient>>;

Clients connectFrom(const char* address, int port, int count) {
    Clients clients;
    for (int k = 0; k < count; ++k) {
        auto client = std::make_unique<WireClient>();
        client->setSourceAddress(address);
        EXPECT_TRUE(client->connect(port));
        clients.push_back(std::move(client));
    }
    return clients;
}

/// Connections to the listening socket on `port` that the kernel has
/// completed and the server not yet accepted (the listener's line in
/// /proc/net/tcp); -1 when there is no such line.
int notYetAccepted(int port) {
    std::ifstream table("/proc/net/tcp");
    char wanted[16];
    std::snprintf(wanted, sizeof wanted, ":%04X", static_cast<unsigned>(port));
    std::string line;
    while (std::getline(table, line)) {
        char local[64] = {};
        unsigned state = 0;
        unsigned sendQueue = 0;
        unsigned acceptQueue = 0;
        if (std::sscanf(line.c_str(), " %*d: %63s %*s %x %x:%x", local, &state, &sendQueue,
                        &acceptQueue) == 4 &&
            state == 0x0A && std::string(local).ends_with(wanted)) {
            return static_cast<int>(acceptQueue);
        }
    }
    return -1;
}

/// How many of `clients` the server has closed (by now, without waiting).
std::size_t closedCount(const Clients& clients) {
    std::vector<pollfd> fds;
    for (const auto& client : clients) {
        fds.push_back(pollfd{client->descriptor(), POLLIN | POLLRDHUP, 0});
    }
    if (::poll(fds.data(), fds.size(), 0) < 0) {
        return 0;
    }
    return static_cast<std::size_t>(
        std::count_if(fds.begin(), fds.end(), [](const pollfd& p) { return p.revents != 0; }));
}

TEST(LoginLimits, SilentSocketsCannotLockPlayersOut) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.maxConnections = 10;
    options.maxPendingPerAddress = 4;
    options.loginTimeoutSeconds = 0.3;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();

    // Ten silent sockets from one host: four are held, and each one past
    // the limit makes room by closing the oldest silent one (the limit and
    // one past it).
    const auto opened = std::chrono::steady_clock::now();
    Clients silent = connectFrom("127.0.0.2", server.gamePort(), 10);
    int refused = 0;
    for (std::size_t k = 0; k < 6; ++k) {
        refused += silent[k]->closedByServer(500ms) ? 1 : 0;
    }
    EXPECT_EQ(refused, 6);
    for (std::size_t k = 6; k < silent.size(); ++k) {
        EXPECT_FALSE(silent[k]->closedByServer(1ms)) << k;
    }
    EXPECT_TRUE(server.waitForLog("made room for a newer connection", 6));

    // A player from another host logs in at once.
    WireClient player;
    const auto asked = std::chrono::steady_clock::now();
    ASSERT_TRUE(player.login(server.gamePort(), 1));
    const double loginMs =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    std::printf("login beside 10 silent sockets: %.2f ms; silent sockets held: %d of 10\n", loginMs,
                10 - refused);

    // The held ones go at the login deadline, not before; heartbeats do not
    // stand in for a login.
    silent[6]->sendRaw(encodeRequest("<-jump->"));
    for (std::size_t k = 6; k < silent.size(); ++k) {
        EXPECT_TRUE(silent[k]->closedByServer(2000ms)) << k;
    }
    const double heldSeconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - opened).count();
    std::printf("silent sockets closed after %.2f s (login time-out 0.3 s)\n", heldSeconds);
    EXPECT_GE(heldSeconds, 0.3);
    EXPECT_TRUE(server.waitForLog("no login within 0.3 s", 4));
    // The host's pending count went back to zero: it may connect again.
    WireClient again;
    again.setSourceAddress("127.0.0.2");
    ASSERT_TRUE(again.login(server.gamePort(), 2));
}

TEST(LoginLimits, SilentSocketsOfTheSameAddressMakeRoomOldestFirst) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.maxPendingPerAddress = 16;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    // A login under way, its first bytes sent: kept, though it is oldest.
    const std::string login = encodeRequest("<#CONNECT#>", {1});
    WireClient midway;
    midway.setSourceAddress("127.0.0.3");
    ASSERT_TRUE(midway.connect(server.gamePort()));
    midway.sendRaw(login.substr(0, 5));
    // 200 silent sockets from the player's own address (a shared NAT).
    Clients silent = connectFrom("127.0.0.3", server.gamePort(), 200);
    // The player logs in from there too, within the client's 2 s wait.
    WireClient player;
    player.setSourceAddress("127.0.0.3");
    ASSERT_TRUE(player.login(server.gamePort(), 2));
    midway.sendRaw(login.substr(5));
    EXPECT_TRUE(midway.waitFor("<#OK#>"));
    // Oldest first: the newest silent ones are the ones still open.
    EXPECT_TRUE(silent[0]->closedByServer(1000ms));
    EXPECT_TRUE(silent[184]->closedByServer(1000ms));
    for (std::size_t k = 186; k < silent.size(); ++k) {
        EXPECT_FALSE(silent[k]->closedByServer(1ms)) << k;
    }
    EXPECT_EQ(server.logLines("refused").size(), 0U);
}

TEST(LoginLimits, SocketsSpreadOverManyAddressesMakeRoomForRealLogins) {
    // 700 addresses x 15 silent sockets fill --max-connections (10 000) and
    // more; each real login after them still gets in.
    TempDir dir;
    // No time-out within the test: on a loaded machine or under a sanitizer
    // the 10 500 connects took longer than the login time-out (10 s) and the
    // heartbeat time-out (15 s), the oldest went for that, and the limit was
    // never reached.
    ServerProcess server(dir.path(), {"--max-pending-per-address", "15", "--login-timeout", "3600",
                                      "--heartbeat-timeout", "3600"});
    ASSERT_TRUE(server.ok());
    Clients silent;
    silent.reserve(700 * 15);
    for (int a = 0; a < 700; ++a) {
        const std::string address =
            "127.1." + std::to_string(a / 250) + "." + std::to_string(a % 250 + 1);
        for (int k = 0; k < 15; ++k) {
            auto client = std::make_unique<WireClient>();
            client->setSourceAddress(address);
            ASSERT_TRUE(client->connect(server.ports().game)) << address;
            silent.push_back(std::move(client));
        }
        // A server slower than this loop (a sanitizer, a busy machine) lets
        // the kernel's queue of connections not yet accepted fill, and the
        // kernel then loses some: wait for it to take them in.
        if (a % 20 == 19) {
            const auto until = std::chrono::steady_clock::now() + 60s;
            while (notYetAccepted(server.ports().game) > 50 &&
                   std::chrono::steady_clock::now() < until) {
                std::this_thread::sleep_for(5ms);
            }
            ASSERT_LE(notYetAccepted(server.ports().game), 50) << "the server stopped accepting";
        }
    }
    // Before, these were refused at once. How soon they get in is a figure
    // (bench/server/hostile-figures.py): a server under a sanitizer takes a
    // while to accept the 10 500 ahead of them.
    int in = 0;
    double slowest = 0;
    for (int32_t uid = 1; uid <= 10; ++uid) {
        WireClient player;
        player.setSourceAddress("127.2.0." + std::to_string(uid));
        const auto asked = std::chrono::steady_clock::now();
        ASSERT_TRUE(player.connect(server.ports().game));
        player.send("<#CONNECT#>", {uid});
        in += player.waitFor("<#OK#>", 20s) ? 1 : 0;
        slowest = std::max(
            slowest,
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    }
    std::printf("10 logins beside 700 x 15 silent sockets: %d in, slowest %.3f s\n", in, slowest);
    EXPECT_EQ(in, 10);
    // The ones that made room were the oldest: the 500 past the limit and
    // one for each login that found the server full (the first surely; the
    // others only if the one before had not yet been seen to go).
    EXPECT_TRUE(silent.front()->closedByServer(1000ms));
    EXPECT_FALSE(silent.back()->closedByServer(1ms));
    const std::size_t closed = closedCount(silent);
    std::printf("silent sockets closed to make room: %zu\n", closed);
    EXPECT_GE(closed, 501u);
    EXPECT_LE(closed, 510u);
    server.stopWith(SIGTERM);
    EXPECT_NE(server.logText().find("made room for a newer connection"), std::string::npos);
}

TEST(AccountLimits, NewAccountsPerAddressAndWindow) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.newAccountsPerAddress = 5;
    options.newAccountsWindowSeconds = 0.5;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();

    auto tryNew = [&](const char* address, int32_t uid) {
        WireClient client;
        client.setSourceAddress(address);
        return client.login(server.gamePort(), uid);
    };
    int made = 0;
    constexpr int kAttempts = 50;
    for (int k = 0; k < kAttempts; ++k) {
        made += tryNew("127.0.0.3", 1000 + k) ? 1 : 0;
    }
    std::printf("new accounts from one address in %d attempts: %d\n", kAttempts, made);
    EXPECT_EQ(made, 5);
    EXPECT_TRUE(server.waitForLog("new accounts from 127.0.0.3 already"));
    // Existing accounts still log in from there; other hosts still make new ones.
    EXPECT_TRUE(tryNew("127.0.0.3", 1));
    EXPECT_TRUE(tryNew("127.0.0.3", 1002));
    EXPECT_TRUE(tryNew("127.0.0.4", 2000));
    // Once the window has passed, the host may make accounts again.
    std::this_thread::sleep_for(std::chrono::milliseconds(550));
    EXPECT_TRUE(tryNew("127.0.0.3", 3000));
}

TEST(AccountLimits, OfflineAccountsLeaveTheCacheAndComeBackIntact) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.accountCache = 20;
    options.botPool = 4;
    options.heartbeatTimeoutSeconds = 0.4;  // sweeps every 100 ms
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();

    WireClient first;
    ASSERT_TRUE(first.login(server.gamePort(), 500));
    first.send("<#ADD_LIGHT_BEAN#>", {20});
    ASSERT_TRUE(first.waitFor("<#REFRESH_BEAN#>"));
    first.disconnect();
    WireClient stays;  // online: never trimmed
    ASSERT_TRUE(stays.login(server.gamePort(), 501));
    for (int32_t uid = 600; uid < 700; ++uid) {
        WireClient client;
        ASSERT_TRUE(client.login(server.gamePort(), uid));
    }
    stays.send("<-jump->");
    ASSERT_TRUE(server.waitForLog("account cache trimmed"));
    unsigned before = 0;
    unsigned after = 0;
    const std::string line = server.logLines("account cache trimmed").back();
    ASSERT_EQ(std::sscanf(line.c_str(), "account cache trimmed from %u to %u", &before, &after), 2)
        << line;
    std::printf("102 accounts logged in one after another: cache trimmed from %u to %u\n", before,
                after);
    EXPECT_LE(after, 24u);  // the cache size plus the simulated players

    // A trimmed account loads again with what it had.
    WireClient back;
    ASSERT_TRUE(back.login(server.gamePort(), 500));
    back.send("<#REFRESH_BEAN#>");
    const auto nubi = back.waitFor("<#REFRESH_BEAN#>");
    ASSERT_TRUE(nubi);
    EXPECT_EQ(nubi->i(0), 120);
    stays.send("<#REFRESH_BEAN#>");
    EXPECT_TRUE(stays.waitFor("<#REFRESH_BEAN#>"));
}

TEST(LogLimits, RepeatedComplaintsAreCountedNotWritten) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.logLinesPerSecond = 10;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    // The limit counts lines per second of the steady clock, which this
    // process shares with the server: however long the run takes, at most
    // 10 lines of a kind are written in each second it touched.
    using Clock = std::chrono::steady_clock;
    const auto second = [] {
        return std::chrono::duration_cast<std::chrono::seconds>(Clock::now().time_since_epoch())
            .count();
    };
    constexpr int kHostile = 100;
    const int64_t first = second();
    for (int k = 0; k < kHostile; ++k) {
        WireClient client;
        ASSERT_TRUE(client.login(server.gamePort(), 1));
        client.sendRaw(encodeRequest("<#NO_SUCH_THING#>"));
        EXPECT_TRUE(client.closedByServer());
    }
    const int64_t last = second();
    const std::size_t written = server.logLines("bad input: unknown tag").size();
    const auto seconds = static_cast<std::size_t>(last - first + 1);
    std::printf("%d connections with bad input: %zu of their lines written in %zu s\n", kHostile,
                written, seconds);
    EXPECT_LE(written, 10 * seconds);
    EXPECT_GE(written, 10u);
    // The rest are reported as a count once a line is written in a later
    // second: every one of them, written or counted.
    std::this_thread::sleep_until(Clock::time_point(std::chrono::seconds(last + 1)));
    WireClient late;
    ASSERT_TRUE(late.login(server.gamePort(), 2));
    ASSERT_TRUE(server.waitForLog("left out of the log"));
    int leftOut = 0;
    for (const std::string& l : server.logLines("left out of the log")) {
        if (l.find("closed: %.*s") != std::string::npos) {
            int n = 0;
            std::sscanf(l.c_str(), "%d more lines", &n);
            leftOut += n;
        }
    }
    EXPECT_EQ(static_cast<int>(written) + leftOut, kHostile);
}

}  // namespace
}  // namespace mivo::servertest
