// Several server processes on one PostgreSQL with a NATS broker between them
// and HAProxy in front, as scripts/cluster starts them: one owner per account
// (a login elsewhere takes the account over, racing logins leave one), the
// client's own address through the balancer (and the per-address limits
// counting it), a killed process's players
// back through the balancer, a broker that goes away and comes back.
#include <gtest/gtest.h>

#include <algorithm>
#include <csignal>
#include <cstdio>
#include <initializer_list>
#include <memory>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "AccountClient.h"
#include "CutProxy.h"
#include "Process.h"
#include "ServerHarness.h"
#include "WireClient.h"
#include "server/game/FightRoom.h"
#include "server/game/Progression.h"

namespace mivo::servertest {
namespace {

struct Ports {
    int game = 0;
    int http = 0;
    int https = 0;
};

bool parsePorts(const std::string& line, const char* prefix, Ports& ports) {
    int used = 0;
    const std::string format = std::string(prefix) + " game=%d http=%d https=%d%n";
    return std::sscanf(line.c_str(), format.c_str(), &ports.game, &ports.http, &ports.https,
                       &used) == 3 &&
           static_cast<std::size_t>(used) == line.size();
}

/// scripts/cluster with `processes` processes in a folder of the test's;
/// stopped with SIGTERM (which stops everything it started) at the end.
class Cluster {
  public:
    explicit Cluster(int processes, const std::vector<std::string>& serverOptions = {}) {
        std::vector<std::string> argv = {"/usr/bin/env",
                                         std::string("MIVO_SERVER_BIN=") + MIVO_SERVER_EXE,
                                         "MIVO_CLUSTER_DIR=" + dir_.path(), MIVO_CLUSTER_SCRIPT,
                                         "--processes", std::to_string(processes), "--",
                                         // The phone's login by uid, as WireClient speaks it.
                                         "--login", "open"};
        argv.insert(argv.end(), serverOptions.begin(), serverOptions.end());
        script_ = std::make_unique<e2e::Process>(argv, dir_.path() + "/script.log");
        std::vector<std::string> seen;
        for (int k = 1; k <= processes; ++k) {
            const auto line = script_->readUntil("process ", std::chrono::seconds(60), seen);
            Ports ports;
            if (!line || !parsePorts(*line, ("process " + std::to_string(k)).c_str(), ports)) {
                return;
            }
            processes_.push_back(ports);
        }
        const auto balancer = script_->readUntil("balancer ", std::chrono::seconds(20), seen);
        if (!balancer || !parsePorts(*balancer, "balancer", balancer_)) {
            return;
        }
        ready_ = script_->readUntil("ready", std::chrono::seconds(20), seen).has_value();
    }

    ~Cluster() {
        script_->signal(SIGTERM);
        std::vector<std::string> seen;
        script_->wait(std::chrono::seconds(30), seen);
    }

    bool ready() const { return ready_; }
    std::string why() const { return e2e::readFile(dir_.path() + "/script.log"); }
    /// Process k (from 1).
    const Ports& process(int k) const { return processes_.at(static_cast<std::size_t>(k - 1)); }
    const Ports& balancer() const { return balancer_; }
    std::string log(int k) const {
        return e2e::readFile(dir_.path() + "/p" + std::to_string(k) + "/log");
    }
    int pidOf(const std::string& file) const {
        return std::atoi(e2e::readFile(dir_.path() + "/" + file).c_str());
    }
    int processPid(int k) const {
        std::string file = "p";
        file += std::to_string(k);
        file += "/pid";
        return pidOf(file);
    }
    const std::string& folder() const { return dir_.path(); }

    /// Wait until process k's log holds `text` at least `count` times.
    bool waitForLog(int k, const std::string& text, std::size_t count = 1,
                    std::chrono::milliseconds timeout = std::chrono::seconds(5)) const {
        const auto deadline = std::chrono::steady_clock::now() + timeout;
        while (true) {
            if (occurrences(log(k), text) >= count) {
                return true;
            }
            if (std::chrono::steady_clock::now() > deadline) {
                return false;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
    }

    static std::size_t occurrences(const std::string& text, const std::string& part) {
        std::size_t n = 0;
        for (std::size_t at = text.find(part); at != std::string::npos;
             at = text.find(part, at + 1)) {
            ++n;
        }
        return n;
    }

  private:
    TempDir dir_;
    std::unique_ptr<e2e::Process> script_;
    std::vector<Ports> processes_;
    Ports balancer_;
    bool ready_ = false;
};

TEST(Cluster, ALoginElsewhereTakesTheAccountOver) {
    Cluster cluster(2);
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    WireClient first;
    ASSERT_TRUE(first.login(cluster.process(1).game, 5)) << cluster.log(1);
    WireClient second;
    ASSERT_TRUE(second.login(cluster.process(2).game, 5));
    EXPECT_TRUE(first.closedByServer());
    EXPECT_TRUE(cluster.waitForLog(1, "uid 5 logged in on process p2"));
    EXPECT_TRUE(cluster.waitForLog(2, "uid 5: released by process p1"));
    EXPECT_FALSE(second.closedByServer(1ms));

    // And back: the account moves as often as its player does.
    WireClient third;
    ASSERT_TRUE(third.login(cluster.process(1).game, 5));
    EXPECT_TRUE(second.closedByServer());
    EXPECT_TRUE(cluster.waitForLog(2, "uid 5 logged in on process p1"));
}

/// Win a random match on `port` as `uid` (rewards at once) and log out; the
/// Nubi balance after it, or -1.
int32_t winOnce(int port, int32_t uid) {
    WireClient player;
    if (!player.login(port, uid)) {
        return -1;
    }
    player.send("<#GET_RANDOM_PLAYER#>");
    if (!player.waitFor("<#GET_RANDOM_PLAYER#>")) {
        return -1;
    }
    player.send("<#JIANGLI#>", {1});
    const auto result = player.waitFor("<#RESULT#>");
    return result ? result->i(4) : -1;
}

// Each login follows the last one's logout at once, so the claim often
// reaches the old owner while it lets the account go: it must still answer.
TEST(Cluster, AnAccountThatComesBackIsReadAgain) {
    Cluster cluster(2, {"--min-match-seconds", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    // Process 1 still caches the account when it returns from process 2:
    // what process 2 paid must not be lost to that older copy.
    const int32_t first = winOnce(cluster.process(1).game, 9);
    const int32_t second = winOnce(cluster.process(2).game, 9);
    const int32_t third = winOnce(cluster.process(1).game, 9);
    ASSERT_GE(first, 0);
    EXPECT_GT(second, first) << cluster.log(1) << "=====\n" << cluster.log(2);
    EXPECT_GT(third, second) << cluster.log(1) << "=====\n" << cluster.log(2);
}

TEST(Cluster, RacingLoginsOnTwoProcessesLeaveOneOwner) {
    Cluster cluster(2);
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    // Each account logged in on both processes at once.
    constexpr int kAccounts = 12;  // each process holds 12 not logged in from one address
    std::vector<std::unique_ptr<WireClient>> on1;
    std::vector<std::unique_ptr<WireClient>> on2;
    for (int k = 0; k < kAccounts; ++k) {
        on1.push_back(std::make_unique<WireClient>());
        on2.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(on1.back()->connect(cluster.process(1).game));
        ASSERT_TRUE(on2.back()->connect(cluster.process(2).game));
    }
    for (int k = 0; k < kAccounts; ++k) {
        on1[static_cast<std::size_t>(k)]->send("<#CONNECT#>", {100 + k});
        on2[static_cast<std::size_t>(k)]->send("<#CONNECT#>", {100 + k});
    }
    // Each pair settles with one loser: closed because the other took the
    // account over, or because the other's claim won the race.
    const auto settled = [&] {
        std::size_t losers = 0;
        for (const int k : {1, 2}) {
            const std::string log = cluster.log(k);
            losers += Cluster::occurrences(log, " logged in on process ") +
                      Cluster::occurrences(log, "lost to a login of it on another process");
        }
        return losers;
    };
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
    while (settled() < static_cast<std::size_t>(kAccounts) &&
           std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_EQ(settled(), static_cast<std::size_t>(kAccounts)) << cluster.log(1) << cluster.log(2);
    int owners = 0;
    for (std::size_t k = 0; k < on1.size(); ++k) {
        const bool kept1 = !on1[k]->closedByServer(20ms);
        const bool kept2 = !on2[k]->closedByServer(20ms);
        EXPECT_NE(kept1, kept2) << "uid " << 100 + k;
        owners += kept1 || kept2 ? 1 : 0;
    }
    EXPECT_EQ(owners, kAccounts);
}

/// "<#F_ONLINE#>" of one friend: count 1, uid, state.
std::string change(int32_t uid, int32_t state) {
    return encodeText("<#F_ONLINE#>") + encodeInt(1) + encodeInt(uid) + encodeInt(state);
}

/// The online count `client` is told, asked until it is `wanted` (the
/// processes' counts travel once a second) or 3 s have passed.
int32_t onlineCountSeenBy(WireClient& client, int32_t wanted) {
    int32_t seen = -1;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (seen != wanted && std::chrono::steady_clock::now() < deadline) {
        client.send("<#QUERY_ONLINE#>");
        const auto answer = client.waitFor("<#QUERY_ONLINE#>");
        seen = answer ? answer->i(0) : -1;
        if (seen != wanted) {
            std::this_thread::sleep_for(std::chrono::milliseconds(100));
        }
    }
    return seen;
}

TEST(Cluster, FriendsAndTheOnlineCountSpanProcesses) {
    Cluster cluster(3);
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    // Friends 1 and 2 (the default seed) on two processes, a stranger on
    // the third: pushes cross, and every process counts all three.
    WireClient watcher;
    ASSERT_TRUE(watcher.login(cluster.process(1).game, 1));
    auto mover = std::make_unique<WireClient>();
    ASSERT_TRUE(mover->login(cluster.process(2).game, 2));
    EXPECT_EQ(watcher.waitFor("<#F_ONLINE#>")->raw, change(2, 1));
    WireClient stranger;
    ASSERT_TRUE(stranger.login(cluster.process(3).game, 300));
    EXPECT_EQ(onlineCountSeenBy(watcher, 3), 3);
    EXPECT_EQ(onlineCountSeenBy(stranger, 3), 3);

    // Gone from its process: gone for the others.
    mover->disconnect();
    EXPECT_EQ(watcher.waitFor("<#F_ONLINE#>")->raw, change(2, 0));
    EXPECT_EQ(onlineCountSeenBy(stranger, 2), 2);

    // A process that dies takes its players offline for the others.
    mover = std::make_unique<WireClient>();
    ASSERT_TRUE(mover->login(cluster.process(2).game, 2));
    EXPECT_EQ(watcher.waitFor("<#F_ONLINE#>")->raw, change(2, 1));
    ASSERT_EQ(::kill(cluster.processPid(2), SIGKILL), 0);
    EXPECT_EQ(watcher.waitFor("<#F_ONLINE#>", 5000ms)->raw, change(2, 0));
    EXPECT_EQ(onlineCountSeenBy(watcher, 2), 2);
}

TEST(Cluster, AnInvitationReachesAFriendOnAnotherProcessAndItsAnswerComesBack) {
    Cluster cluster(2, {"--refusal-cooldown", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    WireClient inviter;
    ASSERT_TRUE(inviter.login(cluster.process(1).game, 1));
    // Not online anywhere yet: refused at once.
    inviter.send("<#FIGHT#>", {2});
    auto refused = inviter.waitFor("<#FIGHT_UN_AGREE#>");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->i(0), 2);

    WireClient invitee;
    ASSERT_TRUE(invitee.login(cluster.process(2).game, 2));
    EXPECT_EQ(inviter.waitFor("<#F_ONLINE#>")->raw, change(2, 1));

    inviter.send("<#FIGHT#>", {2});
    EXPECT_TRUE(inviter.waitFor("<#FIGHT_APPLY_WAIT#>"));
    auto apply = invitee.waitFor("<#FIGHT_APPLY#>");
    ASSERT_TRUE(apply) << cluster.log(1) << cluster.log(2);
    EXPECT_EQ(apply->i(0), 1);

    // Refused by the friend: the refusal reaches the invitation it answers.
    invitee.send("<#FIGHT_UN_AGREE#>", {1});
    refused = inviter.waitFor("<#FIGHT_UN_AGREE#>");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->i(0), 2);
    EXPECT_TRUE(cluster.waitForLog(1, "fight invitation 1 -> 2 refused by the friend"));

    // The friend goes offline on its process while invited: the invitation
    // ends there too, long before its time-out.
    inviter.send("<#FIGHT#>", {2});
    ASSERT_TRUE(invitee.waitFor("<#FIGHT_APPLY#>"));
    invitee.disconnect();
    EXPECT_TRUE(cluster.waitForLog(1, "fight invitation 1 -> 2 ended: 2 went offline"))
        << cluster.log(1);
}

/// "<#GET_USER_INFO#>"'s Nubi, as `player`'s own process has it.
int32_t nubiOf(WireClient& player) {
    player.send("<#GET_USER_INFO#>");
    const auto info = player.waitFor("<#GET_USER_INFO#>");
    return info ? info->i(3) : -1;
}

TEST(Cluster, AFriendFightAcrossProcessesPaysEachOnItsOwnProcess) {
    Cluster cluster(2, {"--min-clear-ms", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    WireClient inviter;
    ASSERT_TRUE(inviter.login(cluster.process(1).game, 1));
    WireClient invitee;
    ASSERT_TRUE(invitee.login(cluster.process(2).game, 2));
    EXPECT_EQ(inviter.waitFor("<#F_ONLINE#>")->raw, change(2, 1));
    const int32_t inviteeNubi = nubiOf(invitee);

    inviter.send("<#FIGHT#>", {2});
    ASSERT_TRUE(invitee.waitFor("<#FIGHT_APPLY#>"));
    invitee.send("<#FIGHT_AGREE#>", {1});
    const auto beginA = inviter.waitFor("<#FIGHT_BEGIN#>");
    const auto beginB = invitee.waitFor("<#FIGHT_BEGIN#>");
    ASSERT_TRUE(beginA && beginB) << cluster.log(1) << cluster.log(2);
    EXPECT_EQ(beginA->i(1), beginB->i(1));  // one room, on the inviter's process
    EXPECT_EQ(beginB->i(2), 1);
    // In a fight on its own process too, for its friends.
    EXPECT_EQ(inviter.waitFor("<#F_ONLINE#>")->raw, change(2, 2));

    inviter.send("<#READY_TO_FINISH#>");
    invitee.send("<#READY_TO_FINISH#>");
    ASSERT_TRUE(inviter.waitFor("<#GAME_START#>"));
    ASSERT_TRUE(invitee.waitFor("<#GAME_START#>"));
    for (int k = 0; k < 35; ++k) {
        invitee.send("<#ADD_POINT#>");
    }
    const auto lost = inviter.waitFor("<#BATTLE_RESULT#>");
    const auto won = invitee.waitFor("<#BATTLE_RESULT#>");
    ASSERT_TRUE(lost && won) << cluster.log(1) << cluster.log(2);
    EXPECT_EQ(lost->i(0), 0);
    EXPECT_EQ(won->i(0), 1);
    EXPECT_GT(won->i(6), 0);
    EXPECT_EQ(won->i(4), inviteeNubi + won->i(6));

    inviter.send("<#FIGHT_IN_GAME#>", {2});
    ASSERT_TRUE(invitee.waitFor("<#FIGHT_APPLY_INGAME#>"));
    invitee.send("<#FIGHT_AGREE_INGAME#>", {1});
    ASSERT_TRUE(inviter.waitFor("<#FIGHT_BEGIN_INGAME#>"));
    ASSERT_TRUE(invitee.waitFor("<#FIGHT_BEGIN_INGAME#>"));
    inviter.send("<#READY_TO_FINISH#>");
    invitee.send("<#READY_TO_FINISH#>");
    ASSERT_TRUE(invitee.waitFor("<#GAME_START#>"));
    for (int k = 0; k < 35; ++k) {
        inviter.send("<#ADD_POINT#>");
    }
    const auto wonAgain = inviter.waitFor("<#BATTLE_RESULT#>");
    const auto lostAgain = invitee.waitFor("<#BATTLE_RESULT#>");
    ASSERT_TRUE(wonAgain && lostAgain);
    EXPECT_EQ(wonAgain->i(0), 1);
    EXPECT_EQ(lostAgain->i(0), 0);

    // Asked by the remote player this time: its friend is shown who asks.
    invitee.send("<#FIGHT_IN_GAME#>", {1});
    const auto asked = inviter.waitFor("<#FIGHT_APPLY_INGAME#>");
    ASSERT_TRUE(asked) << cluster.log(1);
    EXPECT_EQ(asked->i(0), 2);
    inviter.send("<#FIGHT_AGREE_INGAME#>", {2});
    ASSERT_TRUE(inviter.waitFor("<#FIGHT_BEGIN_INGAME#>"));
    ASSERT_TRUE(invitee.waitFor("<#FIGHT_BEGIN_INGAME#>"));

    // The remote player quits the rematch: its friend is told, and it is
    // back in the lobby for its friends.
    invitee.send("<#QUIT_GAME#>");
    EXPECT_TRUE(inviter.waitFor("<#GAME_OVER2#>"));
    EXPECT_EQ(inviter.waitFor("<#F_ONLINE#>")->raw, change(2, 1));

    // Each account as its own process has it (the quit before the start
    // paid nothing), and nothing was lost on the way.
    EXPECT_EQ(nubiOf(inviter), wonAgain->i(4));
    EXPECT_EQ(nubiOf(invitee), lostAgain->i(4));
    EXPECT_EQ(Cluster::occurrences(cluster.log(2), "reward of uid 2 from another process"), 0U);
}

TEST(Cluster, AFightWhoseRoomProcessDiesEndsForTheSurvivorWithinTwoSeconds) {
    Cluster cluster(2, {"--min-clear-ms", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    WireClient inviter;
    ASSERT_TRUE(inviter.login(cluster.process(1).game, 1));
    WireClient survivor;
    ASSERT_TRUE(survivor.login(cluster.process(2).game, 2));
    EXPECT_EQ(inviter.waitFor("<#F_ONLINE#>")->raw, change(2, 1));
    inviter.send("<#FIGHT#>", {2});
    ASSERT_TRUE(survivor.waitFor("<#FIGHT_APPLY#>"));
    survivor.send("<#FIGHT_AGREE#>", {1});
    ASSERT_TRUE(survivor.waitFor("<#FIGHT_BEGIN#>"));
    inviter.send("<#READY_TO_FINISH#>");
    survivor.send("<#READY_TO_FINISH#>");
    ASSERT_TRUE(survivor.waitFor("<#GAME_START#>"));
    survivor.send("<#ADD_POINT#>");
    ASSERT_TRUE(survivor.waitFor("<#NOW_COUNT#>"));

    const auto killed = std::chrono::steady_clock::now();
    ASSERT_EQ(::kill(cluster.processPid(1), SIGKILL), 0);
    // Ended as when the friend leaves, not at the room's time-out.
    ASSERT_TRUE(survivor.waitFor("<#GAME_OVER2#>", 2000ms)) << cluster.log(2);
    const auto took = std::chrono::steady_clock::now() - killed;
    std::printf("room process killed: the survivor's fight ended after %lld ms\n",
                static_cast<long long>(
                    std::chrono::duration_cast<std::chrono::milliseconds>(took).count()));
    // Its own process goes on serving it.
    survivor.send("<#GET_USER_INFO#>");
    EXPECT_TRUE(survivor.waitFor("<#GET_USER_INFO#>"));
}

TEST(Cluster, TheBalancerNamesTheClientAndAKilledProcesssPlayersComeBack) {
    Cluster cluster(2);
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    // Least connections spreads the players over both processes; each sees
    // the client's own address, not the balancer's.
    constexpr int kPlayers = 6;
    std::vector<std::unique_ptr<WireClient>> players;
    for (int k = 0; k < kPlayers; ++k) {
        players.push_back(std::make_unique<WireClient>());
        ASSERT_TRUE(players.back()->login(cluster.balancer().game, 200 + k)) << k;
    }
    const std::string through = "opened from 127.0.0.1 (through 127.0.0.2:";
    EXPECT_GE(Cluster::occurrences(cluster.log(1), through), 1u);
    EXPECT_GE(Cluster::occurrences(cluster.log(2), through), 1u);
    const std::size_t on1 = Cluster::occurrences(cluster.log(1), "logged in as uid 20");
    const std::size_t on2 = Cluster::occurrences(cluster.log(2), "logged in as uid 20");
    EXPECT_EQ(on1 + on2, static_cast<std::size_t>(kPlayers));
    EXPECT_GE(on1, 1u);
    EXPECT_GE(on2, 1u);

    // Process 1 dies: its players are cut off, reconnect through the
    // balancer and log in on the survivor at once (no owner is left to ask).
    ASSERT_EQ(::kill(cluster.processPid(1), SIGKILL), 0);
    int back = 0;
    for (int k = 0; k < kPlayers; ++k) {
        WireClient& player = *players[static_cast<std::size_t>(k)];
        player.send("<-jump->");
        if (!player.closedByServer(200ms)) {
            continue;
        }
        const auto asked = std::chrono::steady_clock::now();
        WireClient again;
        ASSERT_TRUE(again.login(cluster.balancer().game, 200 + k)) << k;
        const double seconds =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count();
        std::printf("uid %d back in %.3f s\n", 200 + k, seconds);
        EXPECT_LT(seconds, 2.0);
        ++back;
    }
    EXPECT_EQ(static_cast<std::size_t>(back), on1);
}

TEST(Cluster, AGameThroughTheBalancerPlays) {
    Cluster cluster(2);
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    // The desktop game, headless with its built-in player, as a player
    // would run it against the balancer's ports.
    const std::string balancer = "127.0.0.1:" + std::to_string(cluster.balancer().game);
    e2e::Process game(
        {MIVOGAME_BIN, "--headless", "--autoplay", "--server", balancer, "--resources",
         MIVO_RESOURCE_ROOT, "--uid", "1", "--settings-file", cluster.folder() + "/game.kv",
         "--follow-base-url", "https://127.0.0.1:" + std::to_string(cluster.balancer().https),
         "--matches", "1", "--time-scale", "8"},
        cluster.folder() + "/game.log");
    std::vector<std::string> lines;
    const std::optional<int> status = game.wait(std::chrono::seconds(120), lines);
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    ASSERT_TRUE(status.has_value()) << all << e2e::readFile(cluster.folder() + "/game.log");
    EXPECT_EQ(*status, 0) << all;
    EXPECT_NE(all.find("matched "), std::string::npos) << all;
    EXPECT_NE(all.find("result "), std::string::npos) << all;
    EXPECT_EQ(Cluster::occurrences(cluster.log(1) + cluster.log(2), "logged in as uid 1\n"), 1u);
}

TEST(Cluster, AGameWhoseProcessDiesGoesOnThroughTheBalancer) {
    Cluster cluster(2);
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    const std::string balancer = "127.0.0.1:" + std::to_string(cluster.balancer().game);
    e2e::Process game(
        {MIVOGAME_BIN, "--headless", "--autoplay", "--server", balancer, "--resources",
         MIVO_RESOURCE_ROOT, "--uid", "1", "--settings-file", cluster.folder() + "/game.kv",
         "--follow-base-url", "https://127.0.0.1:" + std::to_string(cluster.balancer().https),
         "--matches", "2", "--time-scale", "8"},
        cluster.folder() + "/game.log");
    std::vector<std::string> lines;
    ASSERT_TRUE(game.readUntil("result ", std::chrono::seconds(60), lines).has_value())
        << e2e::readFile(cluster.folder() + "/game.log");

    // The process the game is on dies between its matches.
    const int on = Cluster::occurrences(cluster.log(1), "logged in as uid 1\n") > 0 ? 1 : 2;
    ASSERT_EQ(::kill(cluster.processPid(on), SIGKILL), 0);
    const auto killed = std::chrono::steady_clock::now();
    const int other = 3 - on;
    EXPECT_TRUE(cluster.waitForLog(other, "logged in as uid 1\n", 1, std::chrono::seconds(10)))
        << e2e::readFile(cluster.folder() + "/game.log");
    std::printf("the game logged in again %.2f s after its process was killed\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - killed).count());

    const std::optional<int> status = game.wait(std::chrono::seconds(120), lines);
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    ASSERT_TRUE(status.has_value()) << all << e2e::readFile(cluster.folder() + "/game.log");
    EXPECT_EQ(*status, 0) << all;
    EXPECT_EQ(Cluster::occurrences(all, "result "), 2u) << all;
}

TEST(Cluster, PerAddressLimitsThroughTheBalancerCountEachClient) {
    // One process, so every connection through the balancer meets the same
    // limits; all of them come from the balancer's one address.
    Cluster cluster(1, {"--max-pending-per-address", "2", "--http-max-per-address", "1"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    // Game port: a third silent connection of one client makes room by
    // closing its oldest; another client's are not touched, and it logs in.
    std::vector<std::unique_ptr<WireClient>> silent;
    for (const char* client : {"127.0.0.5", "127.0.0.6", "127.0.0.5", "127.0.0.5"}) {
        silent.push_back(std::make_unique<WireClient>());
        silent.back()->setSourceAddress(client);
        ASSERT_TRUE(silent.back()->connect(cluster.balancer().game));
        ASSERT_TRUE(cluster.waitForLog(1, std::string("opened from ") + client + " (through",
                                       client == std::string("127.0.0.6") ? 1 : silent.size() - 1));
    }
    EXPECT_TRUE(silent[0]->closedByServer());
    for (std::size_t k = 1; k < silent.size(); ++k) {
        EXPECT_FALSE(silent[k]->closedByServer(1ms)) << k;
    }
    WireClient player;
    player.setSourceAddress("127.0.0.6");
    ASSERT_TRUE(player.login(cluster.balancer().game, 400));

    // HTTP port: one open connection per client (which of the two reaches
    // the process first is the balancer's business).
    WireClient first;
    first.setSourceAddress("127.0.0.5");
    ASSERT_TRUE(first.connect(cluster.balancer().http));
    WireClient second;
    second.setSourceAddress("127.0.0.5");
    ASSERT_TRUE(second.connect(cluster.balancer().http));
    EXPECT_NE(first.closedByServer(300ms), second.closedByServer(300ms));
    EXPECT_TRUE(cluster.waitForLog(1, "http connection from 127.0.0.5 refused"));
    WireClient other;
    other.setSourceAddress("127.0.0.6");
    ASSERT_TRUE(other.connect(cluster.balancer().http));
    other.sendRaw("GET /head/1.png HTTP/1.1\r\nHost: x\r\n\r\n");
    const auto answer = other.readBytes(9);
    ASSERT_TRUE(answer.has_value());
    EXPECT_EQ(*answer, "HTTP/1.1 ");
}

TEST(Cluster, ABrokerThatGoesAwayCostsOnlyItsTime) {
    Cluster cluster(2);
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    const std::string natsLog = e2e::readFile(cluster.folder() + "/nats.log");
    const std::string listening = "Listening for client connections on 127.0.0.1:";
    const auto at = natsLog.find(listening);
    ASSERT_NE(at, std::string::npos) << natsLog;
    const int port = std::atoi(natsLog.c_str() + at + listening.size());

    ASSERT_EQ(::kill(cluster.pidOf("nats.pid"), SIGKILL), 0);
    EXPECT_TRUE(cluster.waitForLog(1, "unreachable: cross-process messages are lost"));
    EXPECT_TRUE(cluster.waitForLog(2, "unreachable: cross-process messages are lost"));

    // Meanwhile each process goes on serving its own players.
    WireClient alone;
    ASSERT_TRUE(alone.login(cluster.process(1).game, 7));

    e2e::Process broker(
        {"/usr/bin/env", "nats-server", "-a", "127.0.0.1", "-p", std::to_string(port)},
        cluster.folder() + "/nats-again.log");
    ASSERT_TRUE(broker.started());
    EXPECT_TRUE(cluster.waitForLog(1, "connected as process p1 (after"))
        << e2e::readFile(cluster.folder() + "/nats-again.log") << cluster.log(1);
    EXPECT_TRUE(cluster.waitForLog(2, "connected as process p2 (after"));

    // Back together: a login elsewhere takes the account over again.
    WireClient moved;
    ASSERT_TRUE(moved.login(cluster.process(2).game, 8));
    WireClient first;
    ASSERT_TRUE(first.login(cluster.process(1).game, 8));
    EXPECT_TRUE(moved.closedByServer());
    broker.signal(SIGTERM);
}

// ---- Shared counts and account changes across processes ----

/// A proof from `source` on `port` for `uid` whose signature cannot hold
/// (signed for another address): the refusal's reason, or -1.
int32_t badProof(int port, const std::string& source, int32_t uid) {
    WireClient client;
    client.setSourceAddress(source);
    if (!client.connect(port)) {
        return -1;
    }
    const DeviceKey key;
    const auto answer = prove(client, port, uid, key, "127.0.0.1:1");
    return answer && answer->tag == "<#PROOF_REFUSED#>" ? answer->i(0) : -1;
}

/// Connect from `source`, announce and log in as `uid` (open login).
bool announcedLogin(WireClient& client, int port, int32_t uid,
                    const std::string& source = "127.0.0.1") {
    client.setSourceAddress(source);
    if (!client.connect(port) || !askChallenge(client)) {
        return false;
    }
    client.send("<#CONNECT#>", {uid});
    return client.waitFor("<#OK#>").has_value();
}

/// "<#ADD_FRIEND#>" with `code`: its result, or -1.
int32_t addFriend(WireClient& client, const std::string& code) {
    client.sendRaw(encodeRequest("<#ADD_FRIEND#>", {}, {code}));
    const auto answer = client.waitFor("<#ADD_FRIEND#>");
    return answer ? answer->i(0) : -1;
}

TEST(Cluster, LimitsPerAddressAndAccountHoldAcrossProcesses) {
    Cluster cluster(2, {"--proof-failures-per-address", "4", "--proof-failures-per-account", "2",
                        "--new-accounts-per-address", "3", "--friend-guesses-per-account", "2",
                        "--friend-guesses-per-address", "3"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    const int p1 = cluster.process(1).game;
    const int p2 = cluster.process(2).game;

    // Each limit at its last allowed use and one past it, the uses split
    // over both processes: together they allow what one process allows.
    struct Case {
        const char* what;
        int port;
        const char* source;
        int32_t uid;
        int32_t reason;
    };
    const std::vector<Case> proofs = {
        {"address, 1st failure", p1, "127.0.0.21", 11, 1},
        {"address, 2nd", p2, "127.0.0.21", 12, 1},
        {"address, 3rd", p1, "127.0.0.21", 13, 1},
        {"address, 4th (the limit)", p2, "127.0.0.21", 14, 1},
        {"address, past it", p1, "127.0.0.21", 15, 3},
        {"address, past it on the other", p2, "127.0.0.21", 16, 3},
        {"account, 1st failure", p1, "127.0.0.22", 7, 1},
        {"account, 2nd (the limit)", p2, "127.0.0.22", 7, 1},
        {"account, past it", p1, "127.0.0.22", 7, 3},
        {"account, past it on the other", p2, "127.0.0.22", 7, 3},
        {"another account from there", p2, "127.0.0.22", 8, 1},
    };
    for (const Case& c : proofs) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(badProof(c.port, c.source, c.uid), c.reason);
    }

    // New accounts, by key and by uid, count together.
    const auto newByKey = [&](int port) {
        WireClient client;
        client.setSourceAddress("127.0.0.23");
        const DeviceKey key;
        return makeAccount(client, port, key).has_value();
    };
    const auto newByUid = [&](int port, int32_t uid) {
        WireClient client;
        client.setSourceAddress("127.0.0.23");
        return client.login(port, uid);
    };
    EXPECT_TRUE(newByKey(p1));
    EXPECT_TRUE(newByUid(p2, 40001));
    EXPECT_TRUE(newByKey(p2));
    EXPECT_FALSE(newByUid(p1, 40002));
    EXPECT_TRUE(cluster.waitForLog(1, "new accounts from 127.0.0.23 already"));
    {
        WireClient client;
        client.setSourceAddress("127.0.0.23");
        ASSERT_TRUE(client.connect(p2));
        const auto challenge = askChallenge(client);
        ASSERT_TRUE(challenge);
        const DeviceKey key;
        client.sendRaw(encodeRequest(
            "<#NEW_ACCOUNT#>", {}, {key.publicKey(), key.signLogin(*challenge, loopback(p2), 0)}));
        const auto refused = client.waitFor("<#PROOF_REFUSED#>");
        ASSERT_TRUE(refused);
        EXPECT_EQ(refused->i(0), 5);
    }

    // Wrong friend codes of one account that moves between the processes,
    // and of two accounts of one address on the two.
    constexpr int32_t kUnknown = 1;
    constexpr int32_t kLimit = 4;
    auto guesser = std::make_unique<WireClient>();
    ASSERT_TRUE(announcedLogin(*guesser, p1, 50, "127.0.0.25"));
    EXPECT_EQ(addFriend(*guesser, "ZZZZZZZZ"), kUnknown);
    guesser = std::make_unique<WireClient>();
    ASSERT_TRUE(announcedLogin(*guesser, p2, 50, "127.0.0.25"));
    EXPECT_EQ(addFriend(*guesser, "ZZZZZZZZ"), kUnknown);
    EXPECT_EQ(addFriend(*guesser, "ZZZZZZZZ"), kLimit);  // the account's limit
    WireClient other;
    ASSERT_TRUE(announcedLogin(other, p1, 51, "127.0.0.25"));
    EXPECT_EQ(addFriend(other, "ZZZZZZZZ"), kUnknown);  // the address's third
    EXPECT_EQ(addFriend(other, "ZZZZZZZZ"), kLimit);
}

TEST(Cluster, ALinkAndASignOutReachTheOtherProcess) {
    Cluster cluster(2);
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    const int p1 = cluster.process(1).game;
    const int p2 = cluster.process(2).game;

    // The account's first device, logged in on process 1.
    WireClient first;
    const DeviceKey firstKey;
    const auto uid = makeAccount(first, p1, firstKey);
    ASSERT_TRUE(uid);
    first.send("<#CONNECT#>", {*uid});
    ASSERT_TRUE(first.waitFor("<#OK#>"));

    // Two more devices link on process 2; the maker on process 1 hears of
    // each use as it does on one process.
    const auto link = [&](WireClient& device, const DeviceKey& key) {
        first.send("<#LINK_CODE#>");
        const auto code = first.waitFor("<#LINK_CODE#>");
        if (!code || !device.connect(p2)) {
            return false;
        }
        const auto challenge = askChallenge(device);
        if (!challenge) {
            return false;
        }
        device.sendRaw(encodeRequest(
            "<#USE_LINK#>", {},
            {code->t(0), key.publicKey(), key.signLogin(*challenge, loopback(p2), 0)}));
        const auto linked = device.waitFor("<#LINKED#>");
        return linked && linked->i(0) == *uid && first.waitFor("<#LINK_USED#>").has_value();
    };
    WireClient second;
    const DeviceKey secondKey;
    ASSERT_TRUE(link(second, secondKey)) << cluster.log(1) << cluster.log(2);
    WireClient third;
    const DeviceKey thirdKey;
    ASSERT_TRUE(link(third, thirdKey));

    // Signing the others out on process 1 closes their connections on
    // process 2 (proven there, not logged in), and their keys prove nothing
    // anywhere after it.
    first.send("<#SIGN_OUT_OTHERS#>");
    const auto signedOut = first.waitFor("<#SIGNED_OUT#>");
    ASSERT_TRUE(signedOut);
    EXPECT_EQ(signedOut->i(0), 2);
    for (WireClient* device : {&second, &third}) {
        const auto kicked = device->waitFor("<#KICKED#>");
        ASSERT_TRUE(kicked) << cluster.log(2);
        EXPECT_EQ(kicked->i(0), 2);
        EXPECT_TRUE(device->closedByServer());
    }
    EXPECT_TRUE(cluster.waitForLog(2, "signed out on another process: 2 connections here"));
    for (const int port : {p1, p2}) {
        WireClient again;
        ASSERT_TRUE(again.connect(port));
        const auto answer = prove(again, port, *uid, secondKey);
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->tag, "<#PROOF_REFUSED#>");
        EXPECT_EQ(answer->i(0), 2);
    }
    first.send("<#QUERY_ONLINE#>");
    EXPECT_TRUE(first.waitFor("<#QUERY_ONLINE#>"));
}

/// The uids and states of a "<#U_FRIENDS#>" message (count first, then uid,
/// level and state of each among its ints).
std::vector<std::pair<int32_t, int32_t>> friendsIn(const Message& list) {
    std::vector<std::pair<int32_t, int32_t>> entries;
    for (int32_t k = 0; k < list.i(0); ++k) {
        const std::size_t base = 1 + 3 * static_cast<std::size_t>(k);
        entries.emplace_back(list.i(base), list.i(base + 2));
    }
    return entries;
}

TEST(Cluster, AFriendAddedOrRemovedOnAnotherProcessHearsOfItThere) {
    Cluster cluster(2);
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    const int p1 = cluster.process(1).game;
    const int p2 = cluster.process(2).game;

    // Uid 1 on process 1 adds uid 21 on process 2 by its code; uid 2 (a
    // friend of 1 from the seed) on process 2 sees 1's comings and goings.
    WireClient witness;
    ASSERT_TRUE(witness.login(p2, 2));
    WireClient owner;
    ASSERT_TRUE(announcedLogin(owner, p2, 21));
    owner.send("<#FRIEND_CODE#>", {0});
    const auto code = owner.waitFor("<#FRIEND_CODE#>");
    ASSERT_TRUE(code);
    auto adder = std::make_unique<WireClient>();
    ASSERT_TRUE(announcedLogin(*adder, p1, 1));
    ASSERT_TRUE(witness.waitFor("<#F_ONLINE#>"));

    EXPECT_EQ(addFriend(*adder, code->t(0)), 0);
    const auto adderList = adder->waitFor("<#U_FRIENDS#>");
    ASSERT_TRUE(adderList);
    const auto adderFriends = friendsIn(*adderList);  // the seed's 2…6 and the new one, online
    EXPECT_NE(
        std::find(adderFriends.begin(), adderFriends.end(), std::pair<int32_t, int32_t>{21, 1}),
        adderFriends.end());
    // What one process sends the code's owner: its list, then who added it.
    const auto ownerList = owner.next();
    ASSERT_TRUE(ownerList) << cluster.log(2);
    ASSERT_EQ(ownerList->tag, "<#U_FRIENDS#>");
    EXPECT_EQ(friendsIn(*ownerList), (std::vector<std::pair<int32_t, int32_t>>{{1, 1}}));
    const auto befriended = owner.next();
    ASSERT_TRUE(befriended);
    ASSERT_EQ(befriended->tag, "<#BEFRIENDED#>");
    EXPECT_EQ(befriended->i(0), 1);
    EXPECT_FALSE(befriended->t(0).empty());

    // From now on the owner hears of the adder's state, and the adder of
    // the owner's.
    adder.reset();
    EXPECT_EQ(owner.waitFor("<#F_ONLINE#>")->raw, change(1, 0));
    EXPECT_EQ(witness.waitFor("<#F_ONLINE#>")->raw, change(1, 0));
    adder = std::make_unique<WireClient>();
    ASSERT_TRUE(announcedLogin(*adder, p1, 1));
    EXPECT_EQ(owner.waitFor("<#F_ONLINE#>")->raw, change(1, 1));
    EXPECT_EQ(witness.waitFor("<#F_ONLINE#>")->raw, change(1, 1));

    // The owner invites the adder: the invitation lives on process 2.
    owner.send("<#FIGHT#>", {1});
    ASSERT_TRUE(owner.waitFor("<#FIGHT_APPLY_WAIT#>"));
    ASSERT_TRUE(adder->waitFor("<#FIGHT_APPLY#>"));

    // Removed on process 1: on process 2 the invitation ends and the owner
    // is told, as on one process, and hears no more of the adder, while
    // the witness still does.
    adder->send("<#REMOVE_FRIEND#>", {21});
    const auto removed = adder->waitFor("<#FRIEND_REMOVED#>");
    ASSERT_TRUE(removed);
    EXPECT_EQ(removed->i(0), 21);
    const auto ended = owner.next();
    ASSERT_TRUE(ended);
    ASSERT_EQ(ended->tag, "<#FIGHT_UN_AGREE#>");
    EXPECT_EQ(ended->i(0), 1);
    const auto told = owner.next();
    ASSERT_TRUE(told);
    ASSERT_EQ(told->tag, "<#FRIEND_REMOVED#>");
    EXPECT_EQ(told->i(0), 1);
    EXPECT_TRUE(cluster.waitForLog(2, "fight invitation 21 -> 1 ended: no longer friends"));
    adder.reset();
    EXPECT_EQ(witness.waitFor("<#F_ONLINE#>")->raw, change(1, 0));
    owner.send("<#U_FRIENDS#>");
    const auto after = owner.next();
    ASSERT_TRUE(after);
    EXPECT_EQ(after->tag, "<#U_FRIENDS#>");  // no "<#F_ONLINE#>" came first
    EXPECT_EQ(after->i(0), 0);
}

// ---- Hand-over and data safety: answered rewards survive a killed process
// and a take-over, racing logins write nothing twice, a late beat is no death.

/// An account's level, experience and Nubi.
struct Totals {
    int32_t level = 0;
    int32_t exp = 0;
    int32_t nubi = 0;
    bool operator==(const Totals&) const = default;
};

std::ostream& operator<<(std::ostream& out, const Totals& t) {
    return out << "level " << t.level << " exp " << t.exp << " nubi " << t.nubi;
}

/// What a "<#RESULT#>" or "<#BATTLE_RESULT#>" says the account holds now.
Totals totalsIn(const Message& result) {
    return {result.i(1), result.i(2), result.i(4)};
}

/// What `player`'s process says the account holds ("<#GET_USER_INFO#>").
std::optional<Totals> totalsOf(WireClient& player) {
    player.send("<#GET_USER_INFO#>");
    const auto info = player.waitFor("<#GET_USER_INFO#>");
    if (!info) {
        return std::nullopt;
    }
    return Totals{info->i(0), info->i(1), info->i(3)};
}

/// A random match won by a player logged in already: its "<#RESULT#>".
std::optional<Message> winRandomMatch(WireClient& player) {
    player.send("<#GET_RANDOM_PLAYER#>");
    if (!player.waitFor("<#GET_RANDOM_PLAYER#>")) {
        return std::nullopt;
    }
    player.send("<#JIANGLI#>", {1});
    return player.waitFor("<#RESULT#>");
}

/// Totals of `uid` read by a new login on `port`.
std::optional<Totals> totalsAfterLogin(int port, int32_t uid) {
    WireClient player;
    if (!player.login(port, uid)) {
        return std::nullopt;
    }
    return totalsOf(player);
}

TEST(Cluster, AnsweredRewardsAndDrawsSurviveTheKillOfTheirProcess) {
    Cluster cluster(3, {"--min-match-seconds", "0", "--min-clear-ms", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    // A friend fight on process 1, killed the moment both results are in.
    WireClient inviter;
    ASSERT_TRUE(inviter.login(cluster.process(1).game, 1));
    WireClient invitee;
    ASSERT_TRUE(invitee.login(cluster.process(1).game, 2));
    inviter.send("<#FIGHT#>", {2});
    ASSERT_TRUE(invitee.waitFor("<#FIGHT_APPLY#>"));
    invitee.send("<#FIGHT_AGREE#>", {1});
    ASSERT_TRUE(inviter.waitFor("<#FIGHT_BEGIN#>"));
    ASSERT_TRUE(invitee.waitFor("<#FIGHT_BEGIN#>"));
    inviter.send("<#READY_TO_FINISH#>");
    invitee.send("<#READY_TO_FINISH#>");
    ASSERT_TRUE(inviter.waitFor("<#GAME_START#>"));
    ASSERT_TRUE(invitee.waitFor("<#GAME_START#>"));
    for (int k = 0; k < 35; ++k) {
        invitee.send("<#ADD_POINT#>");
    }
    const auto won = invitee.waitFor("<#BATTLE_RESULT#>");
    const auto lost = inviter.waitFor("<#BATTLE_RESULT#>");
    ASSERT_TRUE(won && lost) << cluster.log(1);
    ASSERT_EQ(::kill(cluster.processPid(1), SIGKILL), 0);
    ASSERT_GT(won->i(6), 0);

    // Back on another process, through the balancer (which passes over
    // the dead one) and straight to one.
    EXPECT_EQ(totalsAfterLogin(cluster.balancer().game, 2), totalsIn(*won)) << cluster.log(2);
    EXPECT_EQ(totalsAfterLogin(cluster.process(3).game, 1), totalsIn(*lost)) << cluster.log(3);

    // A random match and a card draw on process 2, killed the moment the
    // draw's answers are in.
    WireClient single;
    ASSERT_TRUE(single.login(cluster.process(2).game, 11));
    const auto result = winRandomMatch(single);
    ASSERT_TRUE(result) << cluster.log(2);
    ASSERT_GT(result->i(6), 0);
    single.send("<#EXTRACT_CARD#>");
    const auto drawn = single.waitFor("<#EXTRACT_CARD#>");
    const auto cards = single.waitFor("<#NIANG_CARD#>");
    const auto beans = single.waitFor("<#REFRESH_BEAN#>");
    ASSERT_TRUE(drawn && cards && beans) << cluster.log(2);
    ASSERT_EQ(::kill(cluster.processPid(2), SIGKILL), 0);
    ASSERT_EQ(drawn->i(0), 1);
    WireClient back;
    ASSERT_TRUE(back.login(cluster.process(3).game, 11)) << cluster.log(3);
    Totals expected = totalsIn(*result);
    expected.nubi = beans->i(0);
    EXPECT_EQ(totalsOf(back), expected) << cluster.log(3);
    const auto cardsBack = back.waitFor("<#NIANG_CARD#>");  // sent with the profile
    ASSERT_TRUE(cardsBack);
    EXPECT_EQ(cardsBack->raw, cards->raw);
}

TEST(Cluster, ARewardAnsweredJustBeforeATakeOverIsKept) {
    Cluster cluster(2, {"--min-match-seconds", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    // Won on one process, logged in on the other the moment the answer is
    // in (the first connection still open): the new owner reads the reward.
    // Three moves, so process 1 holds an older copy when the account comes
    // back to it.
    auto player = std::make_unique<WireClient>();
    ASSERT_TRUE(player->login(cluster.process(1).game, 12));
    for (const int next : {2, 1, 2}) {
        const auto result = winRandomMatch(*player);
        ASSERT_TRUE(result) << cluster.log(1) << cluster.log(2);
        auto there = std::make_unique<WireClient>();
        ASSERT_TRUE(there->login(cluster.process(next).game, 12))
            << cluster.log(1) << cluster.log(2);
        EXPECT_EQ(totalsOf(*there), totalsIn(*result)) << "on process " << next;
        EXPECT_TRUE(player->closedByServer());
        player = std::move(there);
    }

    // And a reward answered just before its process is killed.
    const auto last = winRandomMatch(*player);
    ASSERT_TRUE(last);
    ASSERT_EQ(::kill(cluster.processPid(2), SIGKILL), 0);
    EXPECT_EQ(totalsAfterLogin(cluster.process(1).game, 12), totalsIn(*last)) << cluster.log(1);
}

TEST(Cluster, RacingLoginsThenRewardsOnBothProcessesAddUp) {
    Cluster cluster(2, {"--min-match-seconds", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    // Rounds of: each account logged in on both processes at once, a match
    // won by whichever login kept it, then a take-over by the other process
    // and a match won there. Were the account ever written by both (each
    // from its own copy), a reward would be lost from the total.
    constexpr std::size_t kAccounts = 6;
    constexpr std::size_t kRounds = 3;
    const auto uidOf = [](std::size_t k) { return static_cast<int32_t>(130 + k); };
    std::vector<int32_t> nubi(kAccounts);
    std::vector<Totals> last(kAccounts);
    for (std::size_t k = 0; k < kAccounts; ++k) {
        const auto start = totalsAfterLogin(cluster.process(1).game, uidOf(k));
        ASSERT_TRUE(start);
        nubi[k] = start->nubi;
    }
    const auto losers = [&] {
        std::size_t n = 0;
        for (const int p : {1, 2}) {
            const std::string log = cluster.log(p);
            n += Cluster::occurrences(log, " logged in on process ") +
                 Cluster::occurrences(log, "lost to a login of it on another process");
        }
        return n;
    };
    for (std::size_t round = 0; round < kRounds; ++round) {
        std::vector<std::unique_ptr<WireClient>> on1;
        std::vector<std::unique_ptr<WireClient>> on2;
        for (std::size_t k = 0; k < kAccounts; ++k) {
            on1.push_back(std::make_unique<WireClient>());
            on2.push_back(std::make_unique<WireClient>());
            ASSERT_TRUE(on1.back()->connect(cluster.process(1).game));
            ASSERT_TRUE(on2.back()->connect(cluster.process(2).game));
        }
        for (std::size_t k = 0; k < kAccounts; ++k) {
            on1[k]->send("<#CONNECT#>", {uidOf(k)});
            on2[k]->send("<#CONNECT#>", {uidOf(k)});
        }
        // One loser per account for the race, one per take-over before.
        const std::size_t settled = kAccounts * (2 * round + 1);
        const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (losers() < settled && std::chrono::steady_clock::now() < deadline) {
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_EQ(losers(), settled) << cluster.log(1) << cluster.log(2);
        for (std::size_t k = 0; k < kAccounts; ++k) {
            const bool kept1 = !on1[k]->closedByServer(20ms);
            const bool kept2 = !on2[k]->closedByServer(20ms);
            ASSERT_NE(kept1, kept2) << "uid " << uidOf(k);
            WireClient& owner = kept1 ? *on1[k] : *on2[k];
            owner.waitFor("<#OK#>", 0ms);  // the login's answer, if still unread
            const auto first = winRandomMatch(owner);
            ASSERT_TRUE(first) << "uid " << uidOf(k) << cluster.log(1) << cluster.log(2);
            WireClient other;
            ASSERT_TRUE(other.login(cluster.process(kept1 ? 2 : 1).game, uidOf(k)));
            const auto second = winRandomMatch(other);
            ASSERT_TRUE(second) << "uid " << uidOf(k);
            nubi[k] += first->i(6) + second->i(6);
            last[k] = totalsIn(*second);
        }
    }
    for (std::size_t k = 0; k < kAccounts; ++k) {
        for (const int p : {1, 2}) {
            const auto now = totalsAfterLogin(cluster.process(p).game, uidOf(k));
            ASSERT_TRUE(now) << "uid " << uidOf(k);
            EXPECT_EQ(now->nubi, nubi[k]) << "uid " << uidOf(k) << " on process " << p;
            EXPECT_EQ(*now, last[k]) << "uid " << uidOf(k) << " on process " << p;
        }
    }
}

TEST(Cluster, AFightOutlivesShortStallsOfItsRoomsProcess) {
    Cluster cluster(2, {"--min-clear-ms", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();

    WireClient inviter;
    ASSERT_TRUE(inviter.login(cluster.process(1).game, 1));
    WireClient friendElsewhere;
    ASSERT_TRUE(friendElsewhere.login(cluster.process(2).game, 2));
    EXPECT_EQ(inviter.waitFor("<#F_ONLINE#>")->raw, change(2, 1));
    inviter.send("<#FIGHT#>", {2});
    ASSERT_TRUE(friendElsewhere.waitFor("<#FIGHT_APPLY#>"));
    friendElsewhere.send("<#FIGHT_AGREE#>", {1});
    ASSERT_TRUE(friendElsewhere.waitFor("<#FIGHT_BEGIN#>"));
    inviter.send("<#READY_TO_FINISH#>");
    friendElsewhere.send("<#READY_TO_FINISH#>");
    ASSERT_TRUE(friendElsewhere.waitFor("<#GAME_START#>"));
    friendElsewhere.send("<#ADD_POINT#>");
    ASSERT_TRUE(friendElsewhere.waitFor("<#NOW_COUNT#>"));

    // The room's process stops twice for 0.9 s, 0.9 s apart: long pauses
    // of a live process, not a death. Each resume sends its overdue beat at
    // once, so the second pause starts 0.9 s after a beat: a process that
    // beat once a second would be silent 1.8 s by its end. The pauses are
    // what is tested, not waits for something.
    const int room = cluster.processPid(1);
    for (int pause = 0; pause < 2; ++pause) {
        if (pause != 0) {
            std::this_thread::sleep_for(std::chrono::milliseconds(900));
        }
        ASSERT_EQ(::kill(room, SIGSTOP), 0);
        std::this_thread::sleep_for(std::chrono::milliseconds(900));
        ASSERT_EQ(::kill(room, SIGCONT), 0);
        friendElsewhere.send("<#ADD_POINT#>");
        ASSERT_TRUE(friendElsewhere.waitFor("<#NOW_COUNT#>")) << cluster.log(2);
    }
    for (const Message& m : friendElsewhere.skipped()) {
        EXPECT_NE(m.tag, "<#GAME_OVER2#>");
    }
    EXPECT_EQ(Cluster::occurrences(cluster.log(2), "is silent"), 0U) << cluster.log(2);
}

// --- Fights across processes: rejoin, withdrawal, room time-out, two
// desktop games ---

/// What one desktop game printed about its friend fights.
struct FightSide {
    std::vector<std::string> lines;
    std::optional<int> status;
    int wins = 0;
    int gainedNubi = 0;
    int draws = 0;
    std::vector<std::pair<int, int>> finals;  // own, friend

    void read() {
        for (const std::string& line : lines) {
            char outcome[8] = {};
            int exp = 0;
            int nubi = 0;
            int own = 0;
            int other = 0;
            int card = 0;
            if (std::sscanf(line.c_str(), "result %7s +%d exp +%d nubi", outcome, &exp, &nubi) ==
                3) {
                wins += std::string(outcome) == "win" ? 1 : 0;
                gainedNubi += nubi;
            } else if (std::sscanf(line.c_str(), "final %d/35 %d/35", &own, &other) == 2) {
                finals.emplace_back(own, other);
            } else if (std::sscanf(line.c_str(), "card %d", &card) == 1 && card > 0) {
                ++draws;
            }
        }
    }
    int count(const std::string& prefix) const {
        int n = 0;
        for (const std::string& line : lines) {
            n += line.rfind(prefix, 0) == 0 ? 1 : 0;
        }
        return n;
    }
    std::string joined() const {
        std::string all;
        for (const std::string& line : lines) {
            all += line + "\n";
        }
        return all;
    }
};

/// The desktop game as `uid` straight on `port`, with its built-in player.
std::unique_ptr<e2e::Process> startGameOn(const Cluster& cluster, int port, int32_t uid,
                                          const std::string& name,
                                          const std::vector<std::string>& extra) {
    std::vector<std::string> argv = {
        MIVOGAME_BIN,
        "--headless",
        "--autoplay",
        "--server",
        "127.0.0.1:" + std::to_string(port),
        "--resources",
        MIVO_RESOURCE_ROOT,
        "--uid",
        std::to_string(uid),
        "--settings-file",
        cluster.folder() + "/" + name + ".kv",
        "--follow-base-url",
        "https://127.0.0.1:" + std::to_string(cluster.balancer().https)};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<e2e::Process>(argv, cluster.folder() + "/" + name + ".log");
}

/// The profile line's name and Nubi of `uid` as `port`'s process has it.
std::pair<std::string, int32_t> profileOn(int port, int32_t uid) {
    WireClient player;
    if (!player.login(port, uid)) {
        return {"", -1};
    }
    player.send("<#GET_USER_INFO#>");
    const auto info = player.waitFor("<#GET_USER_INFO#>");
    return info ? std::pair{info->t(0), info->i(3)} : std::pair{std::string(), -1};
}

TEST(Cluster, TwoGamesOnTwoProcessesFightAndRematch) {
    Cluster cluster(
        2, {"--invites-per-minute", "0", "--refusal-cooldown", "0", "--min-clear-ms", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    const auto [inviterName, inviterNubi] = profileOn(cluster.process(1).game, 1);
    const auto [friendName, friendNubi] = profileOn(cluster.process(2).game, 2);
    ASSERT_GE(inviterNubi, 0);
    ASSERT_GE(friendNubi, 0);

    const std::vector<std::string> both = {"--time-scale", "16", "--matches", "2",
                                           "--rematch",    "1"};
    std::vector<std::string> friendArgs = both;
    friendArgs.push_back("--accept");
    auto friendGame = startGameOn(cluster, cluster.process(2).game, 2, "friend", friendArgs);
    std::vector<std::string> inviterArgs = both;
    inviterArgs.insert(inviterArgs.end(), {"--invite", "2"});
    auto inviterGame = startGameOn(cluster, cluster.process(1).game, 1, "inviter", inviterArgs);
    FightSide inviter;
    FightSide friendSide;
    inviter.status = inviterGame->wait(std::chrono::seconds(120), inviter.lines);
    friendSide.status = friendGame->wait(std::chrono::seconds(60), friendSide.lines);
    inviter.read();
    friendSide.read();
    const std::string transcripts = "inviter:\n" + inviter.joined() + "friend:\n" +
                                    friendSide.joined() + "p1:\n" + cluster.log(1) + "p2:\n" +
                                    cluster.log(2);

    ASSERT_TRUE(inviter.status && friendSide.status) << transcripts;
    EXPECT_EQ(*inviter.status, 0) << transcripts;
    EXPECT_EQ(*friendSide.status, 0) << transcripts;
    // Each side's friend is the other, by the name its own process gives it.
    EXPECT_EQ(inviter.count("fight " + friendName), 1) << transcripts;
    EXPECT_EQ(friendSide.count("fight " + inviterName), 1) << transcripts;
    EXPECT_EQ(inviter.count("rematch"), 1) << transcripts;
    EXPECT_EQ(friendSide.count("rematch"), 1) << transcripts;
    // Two fights, seen the same way on both sides, one winner each.
    ASSERT_EQ(inviter.finals.size(), 2U) << transcripts;
    ASSERT_EQ(friendSide.finals.size(), 2U) << transcripts;
    for (std::size_t k = 0; k < 2; ++k) {
        EXPECT_EQ(inviter.finals[k].first, friendSide.finals[k].second) << transcripts;
        EXPECT_EQ(inviter.finals[k].second, friendSide.finals[k].first) << transcripts;
    }
    EXPECT_EQ(inviter.wins + friendSide.wins, 2) << transcripts;
    // Every reward paid is in each account, as its own process reads it.
    EXPECT_EQ(profileOn(cluster.process(1).game, 1).second,
              inviterNubi + inviter.gainedNubi - 50 * inviter.draws)
        << transcripts;
    EXPECT_EQ(profileOn(cluster.process(2).game, 2).second,
              friendNubi + friendSide.gainedNubi - 50 * friendSide.draws)
        << transcripts;
}

TEST(Cluster, AGameWhoseConnectionIsCutRejoinsItsFightHeldByTheOtherProcess) {
    Cluster cluster(2, {"--min-clear-ms", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    // The friend plays on process 2 through a proxy that cuts its
    // connection mid-fight; the room is on process 1, the inviter's.
    e2e::CutProxy proxy(cluster.process(2).game);
    ASSERT_GT(proxy.port(), 0);
    const std::vector<std::string> both = {"--time-scale", "16", "--matches", "1"};
    std::vector<std::string> friendArgs = both;
    friendArgs.push_back("--accept");
    auto friendGame = startGameOn(cluster, proxy.port(), 2, "friend", friendArgs);
    std::vector<std::string> inviterArgs = both;
    inviterArgs.insert(inviterArgs.end(), {"--invite", "2"});
    auto inviterGame = startGameOn(cluster, cluster.process(1).game, 1, "inviter", inviterArgs);
    FightSide inviter;
    FightSide friendSide;
    ASSERT_TRUE(friendGame->readUntil("cleared 3/35", std::chrono::seconds(60), friendSide.lines))
        << friendSide.joined() << cluster.log(1) << cluster.log(2);
    const int accepted = proxy.accepted();
    proxy.cutAll();
    inviter.status = inviterGame->wait(std::chrono::seconds(90), inviter.lines);
    friendSide.status = friendGame->wait(std::chrono::seconds(30), friendSide.lines);
    inviter.read();
    friendSide.read();
    const std::string transcripts = "inviter:\n" + inviter.joined() + "friend:\n" +
                                    friendSide.joined() + "p1:\n" + cluster.log(1) + "p2:\n" +
                                    cluster.log(2);
    ASSERT_TRUE(inviter.status && friendSide.status) << transcripts;
    EXPECT_EQ(*inviter.status, 0) << transcripts;
    EXPECT_EQ(*friendSide.status, 0) << transcripts;
    EXPECT_GT(proxy.accepted(), accepted) << "the friend came back through the proxy";
    // Rejoined silently, on its own process, in the room of the other.
    EXPECT_EQ(friendSide.count("alert "), 0) << transcripts;
    EXPECT_TRUE(cluster.waitForLog(1, "uid 2 rejoins fight room ")) << transcripts;
    EXPECT_EQ(Cluster::occurrences(cluster.log(1), ": code 2\n"), 1U) << transcripts;
    ASSERT_EQ(inviter.finals.size(), 1U) << transcripts;
    ASSERT_EQ(friendSide.finals.size(), 1U) << transcripts;
    EXPECT_EQ(inviter.finals[0].first, friendSide.finals[0].second) << transcripts;
    EXPECT_EQ(inviter.finals[0].second, friendSide.finals[0].first) << transcripts;
    EXPECT_EQ(inviter.wins + friendSide.wins, 1) << transcripts;
}

// The one-process e2e fights' interruptions, each with a fresh pair of
// games on one cluster: the inviter on process 1 (the room's), its friend
// on process 2.
TEST(Cluster, TwoGamesOnTwoProcessesQuitTimeOutAndComeBackFromTheBackground) {
    Cluster cluster(2, {"--min-clear-ms", "0", "--room-timeout", "2"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    struct Case {
        const char* name;
        std::vector<std::string> inviterExtra;
        std::vector<std::string> friendExtra;
        // Lines each side prints once (empty: none), and results each sees.
        const char* inviterAlert;
        const char* friendAlert;
        int results;
        const char* friendOnce;  // a line the friend prints once, if any
    };
    const Case cases[] = {
        {"quit", {"--quit-after", "5"}, {}, "", "alert interrupted", 0, ""},
        {"time-out",
         {"--stall-after", "5"},
         {"--stall-after", "5"},
         "alert timeout",
         "alert timeout",
         0,
         ""},
        {"background",
         {},
         {"--background-at", "2", "--background-for", "1"},
         "",
         "",
         1,
         "foreground"},
    };
    int k = 0;
    for (const Case& c : cases) {
        ++k;
        std::vector<std::string> friendArgs = {"--time-scale", "16", "--matches", "1", "--accept"};
        friendArgs.insert(friendArgs.end(), c.friendExtra.begin(), c.friendExtra.end());
        auto friendGame = startGameOn(cluster, cluster.process(2).game, 2,
                                      "friend" + std::to_string(k), friendArgs);
        std::vector<std::string> inviterArgs = {"--time-scale", "16", "--matches", "1",
                                                "--invite",     "2"};
        inviterArgs.insert(inviterArgs.end(), c.inviterExtra.begin(), c.inviterExtra.end());
        auto inviterGame = startGameOn(cluster, cluster.process(1).game, 1,
                                       "inviter" + std::to_string(k), inviterArgs);
        FightSide inviter;
        FightSide friendSide;
        inviter.status = inviterGame->wait(std::chrono::seconds(60), inviter.lines);
        friendSide.status = friendGame->wait(std::chrono::seconds(30), friendSide.lines);
        const std::string transcripts = std::string(c.name) + "\ninviter:\n" + inviter.joined() +
                                        "friend:\n" + friendSide.joined() + "p1:\n" +
                                        cluster.log(1) + "p2:\n" + cluster.log(2);
        ASSERT_TRUE(inviter.status && friendSide.status) << transcripts;
        EXPECT_EQ(*inviter.status, 0) << transcripts;
        EXPECT_EQ(*friendSide.status, 0) << transcripts;
        for (const auto& [side, alert] :
             {std::pair{&inviter, c.inviterAlert}, std::pair{&friendSide, c.friendAlert}}) {
            EXPECT_EQ(side->count("fight "), 1) << transcripts;
            EXPECT_EQ(side->count("alert "), alert[0] == '\0' ? 0 : 1) << transcripts;
            if (alert[0] != '\0') {
                EXPECT_EQ(side->count(alert), 1) << transcripts;
            }
            EXPECT_EQ(side->count("result "), c.results) << transcripts;
        }
        if (c.friendOnce[0] != '\0') {
            EXPECT_EQ(friendSide.count(c.friendOnce), 1) << transcripts;
        }
    }
}

/// Wait until `client` is told that `uid` is now in `state`.
bool toldChange(WireClient& client, int32_t uid, int32_t state) {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(3);
    while (std::chrono::steady_clock::now() < deadline) {
        const auto pushed = client.waitFor("<#F_ONLINE#>", 3000ms);
        if (!pushed) {
            return false;
        }
        if (pushed->raw == change(uid, state)) {
            return true;
        }
    }
    return false;
}

/// Uid 1 on process 1 (the inviter, whose process holds the rooms) and its
/// friend uid 2 on process 2.
struct FightAcross {
    explicit FightAcross(const Cluster& c) : cluster(c) {
        EXPECT_TRUE(a.login(cluster.process(1).game, 1));
        EXPECT_TRUE(b.login(cluster.process(2).game, 2));
        EXPECT_TRUE(toldChange(a, 2, 1));
    }

    /// Invitation, agreement, "<#FIGHT_BEGIN#>" to both; the room id.
    int32_t open() {
        a.send("<#FIGHT#>", {2});
        EXPECT_TRUE(b.waitFor("<#FIGHT_APPLY#>")) << cluster.log(1) << cluster.log(2);
        b.send("<#FIGHT_AGREE#>", {1});
        const auto beginA = a.waitFor("<#FIGHT_BEGIN#>");
        const auto beginB = b.waitFor("<#FIGHT_BEGIN#>");
        if (!beginA || !beginB) {
            ADD_FAILURE() << "no FIGHT_BEGIN\n" << cluster.log(1) << cluster.log(2);
            return 0;
        }
        EXPECT_EQ(beginA->i(1), beginB->i(1));
        return beginA->i(1);
    }
    void start() {
        a.send("<#READY_TO_FINISH#>");
        b.send("<#READY_TO_FINISH#>");
        EXPECT_TRUE(a.waitFor("<#GAME_START#>"));
        EXPECT_TRUE(b.waitFor("<#GAME_START#>"));
    }
    /// `who` clears `pairs` pairs; each of `seeing` sees every count.
    static void clear(WireClient& who, int pairs, std::initializer_list<WireClient*> seeing) {
        for (int k = 0; k < pairs; ++k) {
            who.send("<#ADD_POINT#>");
            for (WireClient* client : seeing) {
                ASSERT_TRUE(client->waitFor("<#NOW_COUNT#>"));
            }
        }
    }
    /// Log in again as `uid` on `port` and rejoin `room`: the code. With a
    /// `watcher`, a friend, once that has seen `uid` go.
    static int32_t rejoin(WireClient& client, int port, int32_t uid, int32_t room,
                          WireClient* watcher = nullptr) {
        client.disconnect();
        if (watcher != nullptr && !toldChange(*watcher, uid, 0)) {
            return -1;
        }
        if (!client.connect(port)) {
            return -1;
        }
        client.send("<#CONNECT#>", {uid});
        // A login on another process right after the old one let the account
        // go may wait out the owner limit (2 s): the hand-over fault of
        // docs/scaling.md, not what this looks at.
        if (!client.waitFor("<#OK#>", 3500ms)) {
            return -1;
        }
        client.send("<#RECONNECT_PK#>", {uid, room});
        const auto code = client.waitFor("<#RECONNECT_PK#>");
        return code ? code->i(0) : -1;
    }

    const Cluster& cluster;
    WireClient a;
    WireClient b;
};

TEST(Cluster, ARejoinFindsItsRoomWhereverThePlayerComesBack) {
    Cluster cluster(2, {"--min-clear-ms", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    FightAcross f(cluster);
    const int32_t nubiA = nubiOf(f.a);
    const int32_t nubiB = nubiOf(f.b);
    const int32_t room = f.open();
    f.start();
    FightAcross::clear(f.a, 4, {&f.a, &f.b});
    FightAcross::clear(f.b, 2, {&f.a, &f.b});

    // Lost on its own process and back there: the answers of one process.
    f.b.disconnect();
    ASSERT_TRUE(toldChange(f.a, 2, 0));
    FightAcross::clear(f.a, 1, {&f.a});  // counted while b is away
    ASSERT_TRUE(f.b.login(cluster.process(2).game, 2));
    f.b.send("<#RECONNECT_PK#>", {2, room});
    const auto code = f.b.waitFor("<#RECONNECT_PK#>");
    ASSERT_TRUE(code) << cluster.log(1) << cluster.log(2);
    EXPECT_EQ(code->raw, encodeText("<#RECONNECT_PK#>") + encodeInt(2));
    auto counts = f.b.waitFor("<#NOW_COUNT#>");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->raw, encodeText("<#NOW_COUNT#>") + encodeInt(1) + encodeInt(5) +
                               encodeInt(2) + encodeInt(2));
    f.b.send("<#RETURN_GAME#>", {room});
    EXPECT_EQ(f.b.waitFor("<#NOW_COUNT#>")->i(1), 5);
    f.b.send("<#READY_TO_FINISH#>");
    EXPECT_TRUE(f.b.waitFor("<#GAME_START#>"));
    f.b.send("<#RECONNECT_PK#>", {1, room});  // a connection speaks for its own uid only
    EXPECT_EQ(f.b.waitFor("<#RECONNECT_PK#>")->i(0), 0);
    EXPECT_TRUE(toldChange(f.a, 2, 2)) << "in the fight again for its friends";
    FightAcross::clear(f.b, 1, {&f.a, &f.b});

    // Both move: b to the room's own process, a to b's old one.
    ASSERT_EQ(FightAcross::rejoin(f.b, cluster.process(1).game, 2, room, &f.a), 2)
        << cluster.log(1) << cluster.log(2);
    counts = f.b.waitFor("<#NOW_COUNT#>");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->i(3), 3);
    ASSERT_EQ(FightAcross::rejoin(f.a, cluster.process(2).game, 1, room, &f.b), 2)
        << cluster.log(1) << cluster.log(2);
    counts = f.a.waitFor("<#NOW_COUNT#>");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->i(1), 5);

    // The fight goes on and ends there, each paid by its new process.
    FightAcross::clear(f.a, 29, {&f.a, &f.b});
    FightAcross::clear(f.a, 1, {});
    const auto won = f.a.waitFor("<#BATTLE_RESULT#>");
    const auto lost = f.b.waitFor("<#BATTLE_RESULT#>");
    ASSERT_TRUE(won && lost) << cluster.log(1) << cluster.log(2);
    EXPECT_EQ(won->i(0), 1);
    EXPECT_EQ(lost->i(0), 0);
    EXPECT_EQ(won->i(4), nubiA + won->i(6));
    EXPECT_EQ(lost->i(4), nubiB + lost->i(6));
    EXPECT_EQ(nubiOf(f.a), won->i(4));
    EXPECT_EQ(nubiOf(f.b), lost->i(4));
}

TEST(Cluster, ARejoinAcrossProcessesAfterTheEndOrAfterTheFriendLeft) {
    Cluster cluster(2, {"--min-clear-ms", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    FightAcross f(cluster);
    f.open();
    f.start();
    FightAcross::clear(f.b, 35, {});
    const auto won = f.b.waitFor("<#BATTLE_RESULT#>");  // paid by b's process
    ASSERT_TRUE(won && f.a.waitFor("<#BATTLE_RESULT#>"));

    // A rematch over while b was away: its loss is paid all the same, on
    // top of what its own process paid before (the room's process holds an
    // older copy of the account).
    f.a.send("<#FIGHT_IN_GAME#>", {2});
    ASSERT_TRUE(f.b.waitFor("<#FIGHT_APPLY_INGAME#>"));
    f.b.send("<#FIGHT_AGREE_INGAME#>", {1});
    const auto again = f.a.waitFor("<#FIGHT_BEGIN_INGAME#>");
    ASSERT_TRUE(again && f.b.waitFor("<#FIGHT_BEGIN_INGAME#>"));
    const int32_t room = again->i(1);
    f.start();
    f.b.disconnect();
    ASSERT_TRUE(toldChange(f.a, 2, 0));
    FightAcross::clear(f.a, 35, {});
    ASSERT_TRUE(f.a.waitFor("<#BATTLE_RESULT#>"));
    EXPECT_EQ(FightAcross::rejoin(f.b, cluster.process(2).game, 2, room), 0)
        << cluster.log(1) << cluster.log(2);
    // Its client shows the alert and goes to the lobby, leaving the room.
    EXPECT_EQ(nubiOf(f.b), won->i(4) + server::friendFightReward(false).nubi)
        << cluster.log(1) << cluster.log(2);
    ASSERT_TRUE(f.a.waitFor("<#QUIT_TO_MENU#>"));
    ASSERT_TRUE(toldChange(f.a, 2, 1));

    // Over, and the friend has left the result: code 1.
    const int32_t last = f.open();
    f.start();
    FightAcross::clear(f.a, 35, {});
    ASSERT_TRUE(f.b.waitFor("<#BATTLE_RESULT#>"));
    f.b.disconnect();
    f.a.send("<#QUIT_TO_MENU#>", {2});
    ASSERT_TRUE(cluster.waitForLog(1, "uid 1 left fight room " + std::to_string(last)));
    EXPECT_EQ(FightAcross::rejoin(f.b, cluster.process(2).game, 2, last), 1)
        << cluster.log(1) << cluster.log(2);
    // No such room on any process: code 0, at once.
    f.b.send("<#RECONNECT_PK#>", {2, 424242});
    EXPECT_EQ(f.b.waitFor("<#RECONNECT_PK#>", 500ms)->i(0), 0);
}

TEST(Cluster, APlayerBackWhoGoesToTheLobbyLeavesItsFightElsewhere) {
    Cluster cluster(2, {"--min-clear-ms", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    FightAcross f(cluster);
    // Back after a lost connection, but in the lobby (a game started
    // afresh) rather than rejoining: its process no longer knew of the
    // room, and the fight counts as quit at once, as on one process. The
    // lobby's request comes before the room's process has told of the room
    // (right behind the login), or after (once the friend sees it in a
    // fight again).
    for (const bool lobbyFirst : {true, false}) {
        f.open();
        f.start();
        FightAcross::clear(f.a, 3, {&f.a, &f.b});
        FightAcross::clear(f.b, 3, {&f.a, &f.b});
        f.b.disconnect();
        ASSERT_TRUE(toldChange(f.a, 2, 0));
        if (lobbyFirst) {
            ASSERT_TRUE(f.b.connect(cluster.process(2).game));
            f.b.send("<#CONNECT#>", {2});
            f.b.send("<#GET_USER_INFO#>");
        } else {
            ASSERT_TRUE(f.b.login(cluster.process(2).game, 2));
            ASSERT_TRUE(toldChange(f.a, 2, 2)) << "in its fight again for its friends";
            f.b.send("<#GET_USER_INFO#>");
        }
        ASSERT_TRUE(f.b.waitFor("<#GET_USER_INFO#>"));
        EXPECT_TRUE(f.a.waitFor("<#GAME_OVER2#>")) << cluster.log(1) << cluster.log(2);
        const auto won = f.a.waitFor("<#BATTLE_RESULT#>");
        ASSERT_TRUE(won);
        EXPECT_EQ(won->i(0), 1);
        EXPECT_GT(won->i(6), 0) << "six clears were played";
        if (!lobbyFirst) {  // else its friends never saw it in a fight again
            ASSERT_TRUE(toldChange(f.a, 2, 1));
        }
    }
    EXPECT_EQ(Cluster::occurrences(cluster.log(2),
                                   "uid 2 leaves its fight with 1 on another "
                                   "process: back in the lobby"),
              1U);
}

TEST(Cluster, AWithdrawalReachesAnAnnouncedInviteeOnAnotherProcess) {
    Cluster cluster(2);
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    const auto loginAnnounced = [](WireClient& client, int port, int32_t uid) {
        if (!client.connect(port)) {
            return false;
        }
        client.announce();
        client.send("<#CHALLENGE#>", {1});
        client.send("<#CONNECT#>", {uid});
        return client.waitFor("<#OK#>").has_value();
    };
    WireClient a;
    WireClient b;
    WireClient phone;
    ASSERT_TRUE(loginAnnounced(a, cluster.process(1).game, 1));
    ASSERT_TRUE(loginAnnounced(b, cluster.process(2).game, 2));
    ASSERT_TRUE(phone.login(cluster.process(2).game, 3));
    ASSERT_TRUE(toldChange(a, 3, 1));

    a.send("<#FIGHT#>", {2});
    ASSERT_TRUE(b.waitFor("<#FIGHT_APPLY#>"));
    a.send("<#FIGHT_CANCEL#>", {2});
    const auto withdrawn = b.waitFor("<#FIGHT_WITHDRAWN#>");
    ASSERT_TRUE(withdrawn) << cluster.log(1) << cluster.log(2);
    EXPECT_EQ(withdrawn->raw, encodeText("<#FIGHT_WITHDRAWN#>") + encodeInt(1));
    b.send("<#FIGHT_UN_AGREE#>", {1});
    EXPECT_TRUE(cluster.waitForLog(1, "refusal of uid 2 to 1 ignored"));

    // A phone-protocol invitee is told nothing it would not understand (the
    // next invitation comes the same way, after anything sent before it),
    // and its agreement then opens no room.
    a.send("<#FIGHT#>", {3});
    ASSERT_TRUE(phone.waitFor("<#FIGHT_APPLY#>"));
    a.send("<#FIGHT_CANCEL#>", {3});
    ASSERT_TRUE(cluster.waitForLog(1, "fight invitation 1 -> 3 withdrawn"));
    phone.skipped().clear();
    a.send("<#FIGHT#>", {3});
    ASSERT_TRUE(phone.waitFor("<#FIGHT_APPLY#>"));
    for (const Message& before : phone.skipped()) {
        EXPECT_NE(before.tag, "<#FIGHT_WITHDRAWN#>");
    }
    EXPECT_TRUE(phone.unknownTag().empty()) << phone.unknownTag();
    a.send("<#FIGHT_CANCEL#>", {3});
    ASSERT_TRUE(cluster.waitForLog(1, "fight invitation 1 -> 3 withdrawn", 2));
    phone.send("<#FIGHT_AGREE#>", {1});
    EXPECT_TRUE(cluster.waitForLog(1, "agreement of uid 3 to 1 ignored"));

    // The inviter goes: its invitation ends as withdrawn.
    a.send("<#FIGHT#>", {2});
    ASSERT_TRUE(b.waitFor("<#FIGHT_APPLY#>"));
    a.disconnect();
    EXPECT_EQ(b.waitFor("<#FIGHT_WITHDRAWN#>")->raw, withdrawn->raw);
}

TEST(Cluster, ARoomAcrossProcessesTimesOutAsOnOne) {
    Cluster cluster(2, {"--min-clear-ms", "0", "--room-timeout", "1"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    FightAcross f(cluster);

    // One never comes: ready alone, then silence ends it for both.
    int32_t room = f.open();
    f.a.send("<#READY_TO_FINISH#>");
    const auto outA = f.a.waitFor("<#ROOM_TIME_OUT#>", 3000ms);
    const auto outB = f.b.waitFor("<#ROOM_TIME_OUT#>", 3000ms);
    ASSERT_TRUE(outA && outB) << cluster.log(1) << cluster.log(2);
    EXPECT_EQ(outB->raw, encodeText("<#ROOM_TIME_OUT#>") + encodeInt(room));
    EXPECT_EQ(outA->raw, outB->raw);
    f.b.send("<#RECONNECT_PK#>", {2, room});
    EXPECT_EQ(f.b.waitFor("<#RECONNECT_PK#>")->i(0), 0);
    ASSERT_TRUE(toldChange(f.a, 2, 1)) << "free again on its own process";

    // Both gone: the room times out with nobody there; each rejoin finds
    // the fight over, and they are free to fight again.
    room = f.open();
    f.start();
    FightAcross::clear(f.b, 3, {&f.a, &f.b});
    f.a.disconnect();
    f.b.disconnect();
    ASSERT_TRUE(cluster.waitForLog(1, "fight room " + std::to_string(room) + " timed out"));
    EXPECT_EQ(FightAcross::rejoin(f.a, cluster.process(1).game, 1, room), 0);
    EXPECT_EQ(FightAcross::rejoin(f.b, cluster.process(2).game, 2, room), 0);
    ASSERT_TRUE(toldChange(f.a, 2, 1));
    f.open();
}

// ---- A room's account writes after its player moved: the
// room's process keeps its player's account while the room lives.

/// `before` with a won friend fight's reward and then a won random match's.
Totals afterFightAndMatch(Totals t) {
    for (const server::Reward r :
         {server::friendFightReward(true), server::randomMatchReward(true)}) {
        server::addExperience(t.level, t.exp, r.exp);
        t.nubi += r.nubi;
    }
    return t;
}

TEST(Cluster, ARoomsPlayerGoneFromItsProcessIsPaidOnceAndKeepsWhatItsNewOwnerPays) {
    Cluster cluster(2, {"--min-clear-ms", "0", "--min-match-seconds", "0"});
    ASSERT_TRUE(cluster.ready()) << cluster.why();
    enum class Move { AtOnce, OfflineAtTheEnd, BackAsItEnds, ThereAndGone };
    struct Case {
        const char* name;
        int32_t uid;  // the inviter: its process holds the room
        int32_t friendUid;
        Move move;
    };
    const Case cases[] = {
        {"on process 2 at once, then the friend quits", 1, 2, Move::AtOnce},
        {"offline when the friend quits, then on process 2", 3, 4, Move::OfflineAtTheEnd},
        {"back on process 2 as the friend quits", 5, 6, Move::BackAsItEnds},
        {"on process 2 and offline again, then the friend quits", 2, 3, Move::ThereAndGone},
    };
    const int p1 = cluster.process(1).game;
    const int p2 = cluster.process(2).game;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        WireClient player;
        WireClient friendOf;
        ASSERT_TRUE(player.login(p1, c.uid));
        ASSERT_TRUE(friendOf.login(p1, c.friendUid));
        const auto before = totalsOf(player);
        ASSERT_TRUE(before);
        player.send("<#FIGHT#>", {c.friendUid});
        ASSERT_TRUE(friendOf.waitFor("<#FIGHT_APPLY#>"));
        friendOf.send("<#FIGHT_AGREE#>", {c.uid});
        ASSERT_TRUE(player.waitFor("<#FIGHT_BEGIN#>"));
        ASSERT_TRUE(friendOf.waitFor("<#FIGHT_BEGIN#>"));
        player.send("<#READY_TO_FINISH#>");
        friendOf.send("<#READY_TO_FINISH#>");
        ASSERT_TRUE(player.waitFor("<#GAME_START#>"));
        ASSERT_TRUE(friendOf.waitFor("<#GAME_START#>"));
        FightAcross::clear(player, server::kClearsForAPaidQuit, {&player, &friendOf});

        // The friend's quit hands the player the win; requests are answered
        // in order, so its next answer says the fight's end is written.
        player.disconnect();
        WireClient there;
        if (c.move == Move::AtOnce) {
            ASSERT_TRUE(there.login(p2, c.uid));
            friendOf.send("<#QUIT_GAME#>");
            const auto paid = there.waitFor("<#BATTLE_RESULT#>");
            EXPECT_TRUE(paid && paid->i(0) == 1) << "paid by its new owner\n"
                                                 << cluster.log(1) << cluster.log(2);
            ASSERT_NE(nubiOf(friendOf), -1);
        } else if (c.move == Move::ThereAndGone) {
            // Paid by the process it left, the last to own it, under a claim
            // of its own; then it logs in on the room's process.
            ASSERT_TRUE(toldChange(friendOf, c.uid, 0));
            ASSERT_TRUE(there.login(p2, c.uid));
            there.disconnect();
            ASSERT_TRUE(toldChange(friendOf, c.uid, 0));
            friendOf.send("<#QUIT_GAME#>");
            ASSERT_TRUE(cluster.waitForLog(2, "fight reward of uid " + std::to_string(c.uid) +
                                                  " paid here while it is offline"))
                << cluster.log(1) << cluster.log(2);
            ASSERT_TRUE(there.login(p1, c.uid));
        } else {
            ASSERT_TRUE(toldChange(friendOf, c.uid, 0));
            if (c.move == Move::OfflineAtTheEnd) {
                friendOf.send("<#QUIT_GAME#>");
                ASSERT_NE(nubiOf(friendOf), -1);
                ASSERT_TRUE(there.login(p2, c.uid));
            } else {
                ASSERT_TRUE(there.connect(p2));
                there.send("<#CONNECT#>", {c.uid});
                friendOf.send("<#QUIT_GAME#>");
                ASSERT_TRUE(there.waitFor("<#OK#>", 3000ms)) << cluster.log(2);
                ASSERT_NE(nubiOf(friendOf), -1);
            }
        }

        // A reward its new owner pays afterwards keeps the fight's, there and
        // in the database.
        const auto won = winRandomMatch(there);
        ASSERT_TRUE(won) << cluster.log(1) << cluster.log(2);
        const Totals expected = afterFightAndMatch(*before);
        EXPECT_EQ(totalsIn(*won), expected) << cluster.log(1) << cluster.log(2);
        // Paying an offline player's reward signs no login of it out.
        const std::string uid = "uid " + std::to_string(c.uid);
        EXPECT_EQ(Cluster::occurrences(cluster.log(2), uid + " logged in on process p1"), 0U)
            << cluster.log(2);
        EXPECT_EQ(Cluster::occurrences(cluster.log(2), "login as " + uid + " lost to a login"), 0U)
            << cluster.log(2);
        there.disconnect();
        const int other = c.move == Move::ThereAndGone ? p2 : p1;
        EXPECT_EQ(totalsAfterLogin(other, c.uid), expected) << cluster.log(1) << cluster.log(2);
    }
}

}  // namespace
}  // namespace mivo::servertest
