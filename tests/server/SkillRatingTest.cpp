// The hidden skill rating: how results move it, which opponents it chooses,
// and how it is kept in the database.
#include <gtest/gtest.h>

#include <algorithm>
#include <random>
#include <vector>

#include <sqlite3.h>

#include "ServerHarness.h"
#include "WireClient.h"
#include "server/core/Logger.h"
#include "server/game/Matchmaker.h"
#include "server/game/SkillRating.h"
#include "server/store/Store.h"

namespace mivo::servertest {
namespace {

using namespace mivo::server;

TEST(SkillRating, ResultsMoveTheRatingByTheEloCurve) {
    struct Case {
        const char* what;
        int32_t rating;
        int32_t ratedMatches;
        double opponent;
        bool won;
        int32_t after;
    };
    // The rows fit a step of 160 for the first eight rated matches and 64 after them, times
    // (result − expected). Against an equal the expectation is 0.5, hence ±80 and then ±32.
    // Against 1700 a rating of 1500 expects 1 / (1 + 10^(200/400)) ≈ 0.24, so a win adds 160 ×
    // 0.76 ≈ 122 and a loss costs about 38. Results are held within 0 to 4500: 10 − 32 becomes 0.
    const Case cases[] = {
        {"a new account's first win", 1500, 0, 1500, true, 1580},
        {"a new account's first loss", 1500, 0, 1500, false, 1420},
        {"a win against a stronger opponent pays more", 1500, 0, 1700, true, 1622},
        {"a win against a weaker opponent pays less", 1500, 0, 1300, true, 1538},
        {"a loss against a stronger opponent costs less", 1500, 0, 1700, false, 1462},
        {"the last settling result still moves fast", 1500, 7, 1500, true, 1580},
        {"a settled rating moves slower", 1500, 8, 1500, true, 1532},
        {"never below the lowest rating", 10, 20, 10, false, 0},
        {"never above the highest rating", 4490, 20, 4490, true, 4500},
        {"a win far above the opponents changes nothing", 4500, 20, 1500, true, 4500},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(ratedAfter(c.rating, c.ratedMatches, c.opponent, c.won), c.after) << c.what;
    }
}

TEST(SkillRating, ARatingChoosesOpponentsOfItsOwnSpeedWithASpread) {
    struct Case {
        int32_t rating;
        double seconds;  // expected for 35 pairs at this rating
    };
    // 2.2 s a pair for a new account; each 200 points 10 % faster. The
    // client's opponent cannot beat one clear a 0.6 s tick (21 s).
    const Case cases[] = {{0, 169.7}, {1500, 77.0}, {2500, 45.5}, {3500, 26.9}, {4500, 21.0}};
    // A fixed seed makes the draws, and so the bounds below, the same on each run with the same
    // standard library.
    std::mt19937_64 random(7);
    const std::vector<PoolPlayer> pool = {{900000001, 1}, {900000002, 5}, {900000003, 20}};
    for (const Case& c : cases) {
        double fastest = 1e9;
        double slowest = 0;
        for (int draw = 0; draw < 60; ++draw) {
            const RandomMatch match = pickRandomMatch(1, c.rating, pool, random);
            for (int32_t percent : match.percentages) {
                ASSERT_GE(percent, 1);
                ASSERT_LE(percent, 100);
            }
            const double seconds = expectedSimulatedSeconds(match.percentages);
            // The rating a match reports has to be that of the percentages really sent, after
            // rounding, because this is the number the result is later scored against.
            EXPECT_NEAR(match.opponentRating, ratingForSeconds(seconds), 1e-6);
            fastest = std::min(fastest, seconds);
            slowest = std::max(slowest, seconds);
        }
        // Within the spread of ±120 points (±6.5 %) plus a little for whole
        // percentages.
        EXPECT_GE(fastest, c.seconds * 0.92) << "rating " << c.rating;
        EXPECT_LE(slowest, c.seconds * 1.08) << "rating " << c.rating;
        // Near the top the floor of 21 s swallows the spread: even 120 points below 4500 the
        // formula gives about 17 s. Lower ratings have to show real variation.
        if (c.rating < 4000) {
            EXPECT_GT(slowest / fastest, 1.05) << "no spread at rating " << c.rating;
        }
    }
}

TEST(SkillRating, PlayersSettleAgainstOpponentsOfTheirSpeed) {
    // A player who always clears the 35 pairs in the same time wins exactly
    // when the opponent's expected time is longer.
    struct Case {
        double secondsPerPair;
        int minWins;  // of 30
        int maxWins;
    };
    // Faster players win more, but the win counts alone do not show that the rating has settled.
    // That is tested separately below.
    const Case cases[] = {{0.8, 28, 30}, {1.2, 18, 28}, {1.8, 9, 21}, {3.0, 0, 12}};
    for (const Case& c : cases) {
        std::mt19937_64 random(42);
        const std::vector<PoolPlayer> pool = {{900000001, 1}};
        // For 1.2 s a pair this is 42 s, compared directly with the opponent's expected seconds.
        const double player = c.secondsPerPair * 35;
        int32_t rating = kStartRating;
        int wins = 0;
        std::vector<double> lastOpponents;
        for (int match = 0; match < 30; ++match) {
            const RandomMatch m = pickRandomMatch(1, rating, pool, random);
            const double opponent = expectedSimulatedSeconds(m.percentages);
            const bool won = player < opponent;
            wins += won ? 1 : 0;
            // The loop index serves as the number of rated matches so far, so the first eight
            // results move the rating by the larger step.
            rating = ratedAfter(rating, match, m.opponentRating, won);
            if (match >= 25) {
                lastOpponents.push_back(opponent);
            }
        }
        EXPECT_GE(wins, c.minWins) << c.secondsPerPair << " s a pair";
        EXPECT_LE(wins, c.maxWins) << c.secondsPerPair << " s a pair";
        // The 0.8 s player is left out because 30 matches are too few. A time of 28 s belongs to a
        // rating near 3420, but eight wins at about 80 and 22 at about 32 only lead from 1500 to
        // about 2850.
        if (c.secondsPerPair >= 1.2) {
            // Settled: the last opponents play at about the player's speed.
            for (double opponent : lastOpponents) {
                EXPECT_NEAR(opponent / player, 1.0, 0.15) << c.secondsPerPair << " s a pair";
            }
        }
    }
}

TEST(SkillRating, WinningOverTheWireBringsFasterOpponents) {
    TempDir dir;
    InProcessServer server(testOptions(dir.path()));
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient player;
    ASSERT_TRUE(player.login(server.gamePort(), 31));
    // Asks for a match and turns its percentages into seconds. Each call also draws a new match on
    // the server, so calling it has an effect beyond the returned number.
    auto opponentSeconds = [&] {
        player.send("<#GET_RANDOM_PLAYER#>");
        const auto match = player.waitFor("<#GET_RANDOM_PLAYER#>");
        std::array<int32_t, 7> percentages{};
        if (!match) {
            // ASSERT macros return without a value and cannot be used in a lambda that returns a
            // double; this records the failure and goes on.
            ADD_FAILURE() << "no match";
            return 0.0;
        }
        // uid, level, concern, difficulty, then the seven percentages
        for (std::size_t k = 0; k < percentages.size(); ++k) {
            percentages[k] = match->i(static_cast<int>(4 + k));
        }
        return expectedSimulatedSeconds(percentages);
    };
    const double first = opponentSeconds();
    // A new account is matched around the start rating, within the spread plus some rounding.
    EXPECT_NEAR(first, kStartSeconds, kStartSeconds * 0.08);
    // The first result belongs to the match drawn for `first`; each later one to the match drawn
    // at the end of the round before. A gain of 300 points is 1.5 steps of 200, and 0.9^1.5 ≈
    // 0.85, which lies below the 0.9 tested afterwards.
    for (int k = 0; k < 6; ++k) {
        player.send("<#JIANGLI#>", {1});
        ASSERT_TRUE(player.waitFor("<#RESULT#>"));
        opponentSeconds();  // each result needs its own match to count
    }
    // Six wins from 1500 at least 6 × 160 × (1 − 0.67) ≈ 300 points up.
    EXPECT_LT(opponentSeconds(), first * 0.9);
    // The text stops before the rating's number, so one search matches the lines of six different
    // ratings.
    EXPECT_TRUE(server.waitForLog("random match result of uid 31: won, rating now", 6));
    // A result without a match moves nothing.
    player.send("<#GET_USER_INFO#>");
    ASSERT_TRUE(player.waitFor("<#GET_USER_INFO#>"));
    player.send("<#JIANGLI#>", {0});
    ASSERT_TRUE(player.waitFor("<#RESULT#>"));
    EXPECT_TRUE(server.logLines("random match result of uid 31: lost").empty());
}

TEST(SkillRating, TheRatingIsKeptAndOlderDatabasesGainIt) {
    TempDir dir;
    // A path of its own instead of databaseFor(), so this stays a SQLite file even when other
    // tests run against PostgreSQL.
    const std::string path = dir.path() + "/old.db";
    {
        // A database from before the rating: its accounts table lacks it.
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open(path.c_str(), &db), SQLITE_OK);
        ASSERT_EQ(sqlite3_exec(db,
                               "CREATE TABLE accounts(uid INTEGER PRIMARY KEY, name TEXT NOT NULL, "
                               "level INTEGER NOT NULL, current_exp INTEGER NOT NULL, nubi "
                               "INTEGER NOT NULL, is_bot INTEGER NOT NULL DEFAULT 0, share_day "
                               "INTEGER NOT NULL DEFAULT 0, share_nubi_today INTEGER NOT NULL "
                               "DEFAULT 0, created_at INTEGER NOT NULL);"
                               "INSERT INTO accounts VALUES(5, 'old', 3, 10, 200, 0, 0, 0, 0);",
                               nullptr, nullptr, nullptr),
                  SQLITE_OK);
        sqlite3_close(db);
    }
    Logger log(true);
    std::string error;
    {
        // The scope closes this store before the file is opened again, so the values read at the
        // end come from the database and not from memory.
        std::unique_ptr<Store> store = Store::open(path, log, error);
        ASSERT_TRUE(store) << error;
        std::optional<AccountRow> old = store->account(5);
        ASSERT_TRUE(old);
        // Opening has to add the missing columns with the values of a new account and leave the
        // old data, such as the 200 nubi, as it was.
        EXPECT_EQ(old->rating, kStartRating);
        EXPECT_EQ(old->ratedMatches, 0);
        EXPECT_EQ(old->nubi, 200);
        old->rating = 2345;
        old->ratedMatches = 9;
        ASSERT_TRUE(store->updateAccount(*old));
    }
    // The second open meets a file that already has the columns; it must neither fail nor set the
    // rating back to its start.
    std::unique_ptr<Store> again = Store::open(path, log, error);
    ASSERT_TRUE(again) << error;
    const std::optional<AccountRow> kept = again->account(5);
    ASSERT_TRUE(kept);
    EXPECT_EQ(kept->rating, 2345);
    EXPECT_EQ(kept->ratedMatches, 9);
}

}  // namespace
}  // namespace mivo::servertest
