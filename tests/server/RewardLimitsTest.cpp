// Rewards that a scripted client cannot farm: a random-match result pays
// only after a match could have been played, friend-fight clears are credited
// no faster than a person clears (late, never lost), a fight quit at once pays
// nobody, and balances saturate instead of wrapping.
#include <gtest/gtest.h>

#include <cstdio>
#include <limits>
#include <string>
#include <thread>
#include <vector>

#include <sqlite3.h>

#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

constexpr int32_t kMax = std::numeric_limits<int32_t>::max();

/// The gained Nubi of every "<#RESULT#>" up to `count` answers.
std::vector<int32_t> gainedNubi(WireClient& client, int count) {
    std::vector<int32_t> gains;
    for (int k = 0; k < count; ++k) {
        const auto result = client.waitFor("<#RESULT#>");
        if (!result) {
            break;
        }
        gains.push_back(result->i(6));
    }
    return gains;
}

int paidCount(const std::vector<int32_t>& gains) {
    int paid = 0;
    for (int32_t g : gains) {
        paid += g > 0 ? 1 : 0;
    }
    return paid;
}

TEST(RandomMatchRewards, PayOnlyAfterAPlausibleMatchTime) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.minMatchSeconds = 0.3;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient player;
    ASSERT_TRUE(player.login(server.gamePort(), 7));
    player.send("<#GET_RANDOM_PLAYER#>");
    ASSERT_TRUE(player.waitFor("<#GET_RANDOM_PLAYER#>"));

    // A burst of results right after the match: none pays.
    constexpr int kBurst = 200;
    std::string burst;
    for (int k = 0; k < kBurst; ++k) {
        burst += encodeRequest("<#JIANGLI#>", {1});
    }
    player.sendRaw(burst);
    const auto burstGains = gainedNubi(player, kBurst);
    ASSERT_EQ(burstGains.size(), static_cast<std::size_t>(kBurst));
    std::printf("results sent at once after a match: %d, paid: %d\n", kBurst,
                paidCount(burstGains));
    EXPECT_EQ(paidCount(burstGains), 0);

    // After the match time one result pays, the next at once does not: the
    // simulated opponent's rematch takes its time too.
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    player.send("<#JIANGLI#>", {1});
    player.send("<#JIANGLI#>", {1});
    EXPECT_EQ(gainedNubi(player, 2), (std::vector<int32_t>{20, 0}));

    // A reconnect in the middle of the rematch keeps the match.
    player.disconnect();
    ASSERT_TRUE(player.login(server.gamePort(), 7));
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    player.send("<#JIANGLI#>", {0});
    EXPECT_EQ(gainedNubi(player, 1), (std::vector<int32_t>{5}));

    // Back in the lobby the match is over: no result pays until the next one.
    player.send("<#GET_USER_INFO#>");
    ASSERT_TRUE(player.waitFor("<#GET_USER_INFO#>"));
    std::this_thread::sleep_for(std::chrono::milliseconds(350));
    player.send("<#JIANGLI#>", {1});
    EXPECT_EQ(gainedNubi(player, 1), (std::vector<int32_t>{0}));
}

class PacedFight : public ::testing::Test {
  protected:
    explicit PacedFight(int minClearMs = 20)
        : server_([&] {
              auto options = testOptions(dir_.path());
              options.minClearMs = minClearMs;
              options.dbPath = dir_.path() + "/mivo.db";
              return options;
          }()) {}

    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }

    void login() {
        ASSERT_TRUE(a_.login(server_.gamePort(), 1));
        ASSERT_TRUE(b_.login(server_.gamePort(), 2));
    }

    void openAndStart() {
        a_.send("<#FIGHT#>", {2});
        ASSERT_TRUE(b_.waitFor("<#FIGHT_APPLY#>"));
        b_.send("<#FIGHT_AGREE#>", {1});
        ASSERT_TRUE(a_.waitFor("<#FIGHT_BEGIN#>"));
        ASSERT_TRUE(b_.waitFor("<#FIGHT_BEGIN#>"));
        a_.send("<#READY_TO_FINISH#>");
        b_.send("<#READY_TO_FINISH#>");
        ASSERT_TRUE(a_.waitFor("<#GAME_START#>"));
        ASSERT_TRUE(b_.waitFor("<#GAME_START#>"));
    }

    /// Set a column of an account straight in the database file.
    void setColumn(int32_t uid, const char* column, int64_t value) {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((dir_.path() + "/mivo.db").c_str(), &db), SQLITE_OK);
        sqlite3_busy_timeout(db, 2000);
        const std::string sql = std::string("UPDATE accounts SET ") + column + " = " +
                                std::to_string(value) + " WHERE uid = " + std::to_string(uid);
        EXPECT_EQ(sqlite3_exec(db, sql.c_str(), nullptr, nullptr, nullptr), SQLITE_OK);
        sqlite3_close(db);
    }

    TempDir dir_;
    InProcessServer server_;
    WireClient a_;
    WireClient b_;
};

TEST_F(PacedFight, ABurstOfClearsIsCreditedAtAHumanPaceAndNoneIsLost) {
    login();
    openAndStart();
    const auto started = std::chrono::steady_clock::now();
    std::string burst;
    for (int k = 0; k < 35; ++k) {
        burst += encodeRequest("<#ADD_POINT#>");
    }
    a_.sendRaw(burst);
    int lastCount = 0;
    int counts = 0;
    while (lastCount < 35) {
        const auto count = b_.waitFor("<#NOW_COUNT#>");
        ASSERT_TRUE(count) << "stopped at " << lastCount;
        EXPECT_EQ(count->i(1), lastCount + 1);  // one by one, in order
        lastCount = count->i(1);
        ++counts;
    }
    const auto result = a_.waitFor("<#BATTLE_RESULT#>");
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - started).count();
    ASSERT_TRUE(result);
    EXPECT_EQ(result->i(0), 1);
    EXPECT_EQ(result->i(6), 30);
    EXPECT_EQ(counts, 35);
    std::printf("35 clears in one write won after %.3f s (at least 35 x 20 ms)\n", seconds);
    EXPECT_GE(seconds, 0.68);
}

TEST_F(PacedFight, AQuitBeforeFiveClearsPaysNobody) {
    struct Case {
        int clearsByA;
        int32_t winnerNubi;  // what a (who stays) gains
        int32_t quitterNubi;
    };
    const Case cases[] = {{0, 0, 0}, {4, 0, 0}, {5, 30, 10}};
    login();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.clearsByA);
        openAndStart();
        for (int k = 0; k < c.clearsByA; ++k) {
            a_.send("<#ADD_POINT#>");
            ASSERT_TRUE(b_.waitFor("<#NOW_COUNT#>"));
        }
        b_.send("<#QUIT_GAME#>");
        const auto won = a_.waitFor("<#BATTLE_RESULT#>");
        const auto lost = b_.waitFor("<#BATTLE_RESULT#>");
        ASSERT_TRUE(won && lost);
        EXPECT_EQ(won->i(0), 1);
        EXPECT_EQ(won->i(6), c.winnerNubi);
        EXPECT_EQ(lost->i(6), c.quitterNubi);
        a_.send("<#GET_USER_INFO#>");  // both back in the lobby
        b_.send("<#GET_USER_INFO#>");
        ASSERT_TRUE(a_.waitFor("<#GET_USER_INFO#>"));
        ASSERT_TRUE(b_.waitFor("<#GET_USER_INFO#>"));
    }
}

TEST_F(PacedFight, BalancesSaturateInsteadOfWrapping) {
    // Nubi and experience just below the top, written before the accounts
    // are loaded.
    setColumn(1, "nubi", kMax - 7);
    setColumn(2, "nubi", kMax - 7);
    setColumn(1, "current_exp", kMax - 7);
    login();
    openAndStart();
    for (int k = 0; k < 35; ++k) {
        a_.send("<#ADD_POINT#>");
        ASSERT_TRUE(b_.waitFor("<#NOW_COUNT#>"));
    }
    const auto won = a_.waitFor("<#BATTLE_RESULT#>");
    const auto lost = b_.waitFor("<#BATTLE_RESULT#>");
    ASSERT_TRUE(won && lost);
    std::printf("Nubi %d + a win = %d, + a loss = %d\n", kMax - 7, won->i(4), lost->i(4));
    EXPECT_EQ(won->i(4), kMax);
    EXPECT_EQ(lost->i(4), kMax);
    EXPECT_GE(won->i(2), 0);  // experience
    EXPECT_LE(won->i(2), won->i(3));
    // A random match on top of a full balance stays full.
    a_.send("<#GET_RANDOM_PLAYER#>");
    ASSERT_TRUE(a_.waitFor("<#GET_RANDOM_PLAYER#>"));
    a_.send("<#JIANGLI#>", {1});
    const auto result = a_.waitFor("<#RESULT#>");
    ASSERT_TRUE(result);
    EXPECT_EQ(result->i(4), kMax);
}

}  // namespace
}  // namespace mivo::servertest
