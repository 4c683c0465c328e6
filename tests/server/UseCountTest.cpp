// Counts of limited uses in the database (Store::countUsesAway): a take is
// counted only within the limit, a look counts nothing, keys are apart, uses
// that left their window count no more, and two stores on one PostgreSQL
// database (two processes) racing each other allow exactly the limit.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "ServerHarness.h"
#include "server/core/Logger.h"
#include "server/store/Store.h"

namespace mivo::servertest {
namespace {

using namespace mivo::server;

std::unique_ptr<Store> openStore(const TempDir& dir, Logger& log) {
    std::string error;
    std::unique_ptr<Store> store = Store::open(databaseFor(dir.path()), log, error);
    EXPECT_TRUE(store) << error;
    return store;
}

UseCount one(Store& store, const std::string& key, int limit, bool take,
             int64_t windowMs = 600000) {
    const std::vector<UseCount> counts = store.countUsesAway({{key, limit, windowMs, take}});
    return counts.size() == 1 ? counts[0] : UseCount::Unanswered;
}

TEST(UseCounts, TakesStopAtTheLimitAndLooksCountNothing) {
    TempDir dir;
    Logger log(true);
    auto store = openStore(dir, log);
    ASSERT_TRUE(store);
    const std::string key = "proof-address 127.0.0.9";
    constexpr int kLimit = 3;
    for (int k = 0; k < kLimit; ++k) {
        EXPECT_EQ(one(*store, key, kLimit, false), UseCount::Within) << "look before take " << k;
        EXPECT_EQ(one(*store, key, kLimit, true), UseCount::Within) << "take " << k;
    }
    // At the limit: a look finds it full, and so does one take past it,
    // which is not counted (a higher limit still sees three).
    EXPECT_EQ(one(*store, key, kLimit, false), UseCount::Full);
    EXPECT_EQ(one(*store, key, kLimit, true), UseCount::Full);
    EXPECT_EQ(one(*store, key, kLimit + 1, false), UseCount::Within);
    EXPECT_EQ(one(*store, key, kLimit + 1, true), UseCount::Within);
    EXPECT_EQ(one(*store, key, kLimit + 1, false), UseCount::Full);
    // Another key has its own count; several asks come back in order.
    const std::vector<UseCount> both = store->countUsesAway(
        {{key, kLimit, 600000, false}, {"proof-address 127.0.0.10", kLimit, 600000, true}});
    EXPECT_EQ(both, (std::vector<UseCount>{UseCount::Full, UseCount::Within}));
}

TEST(UseCounts, UsesThatLeftTheirWindowCountNoMore) {
    TempDir dir;
    Logger log(true);
    auto store = openStore(dir, log);
    ASSERT_TRUE(store);
    // A window of nothing: every use has left it by the next ask.
    for (int k = 0; k < 3; ++k) {
        EXPECT_EQ(one(*store, "new-account 127.0.0.3", 1, true, 0), UseCount::Within) << k;
    }
    // The same uses in a window that holds them: the limit holds.
    EXPECT_EQ(one(*store, "new-account 127.0.0.4", 1, true), UseCount::Within);
    EXPECT_EQ(one(*store, "new-account 127.0.0.4", 1, true), UseCount::Full);
}

TEST(UseCounts, TwoProcessesRacingTakeExactlyTheLimit) {
    if (testPostgres().empty()) {
        GTEST_SKIP() << "PostgreSQL only: one SQLite file serves one process";
    }
    TempDir dir;
    Logger log(true);
    auto first = openStore(dir, log);
    auto second = openStore(dir, log);
    ASSERT_TRUE(first && second);
    constexpr int kLimit = 30;
    constexpr int kEach = 40;
    std::atomic<int> within{0};
    std::atomic<int> full{0};
    auto race = [&](Store& store) {
        for (int k = 0; k < kEach; ++k) {
            const UseCount c = one(store, "proof-address 127.0.0.5", kLimit, true);
            (c == UseCount::Within ? within : full)++;
        }
    };
    const auto start = std::chrono::steady_clock::now();
    std::thread a(race, std::ref(*first));
    std::thread b(race, std::ref(*second));
    a.join();
    b.join();
    std::printf("%d takes racing on two connections: %.0f us each on average\n", 2 * kEach,
                std::chrono::duration<double, std::micro>(std::chrono::steady_clock::now() - start)
                        .count() /
                    kEach);
    EXPECT_EQ(within.load(), kLimit);
    EXPECT_EQ(full.load(), 2 * kEach - kLimit);
}

}  // namespace
}  // namespace mivo::servertest
