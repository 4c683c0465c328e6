// parallelFor runs each index exactly once, on several threads when there
// are items and cores for them, and on the calling thread alone otherwise.
#include <gtest/gtest.h>

#include <atomic>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "engine/core/ParallelFor.h"

namespace {

TEST(ParallelForTest, EveryIndexRunsOnceWhateverTheThreads) {
    struct Case {
        std::size_t count;
        std::size_t maxThreads;
    };
    // The cases cover no items, fewer items than threads, a cap of one thread, an uneven split,
    // and far more items than threads.
    for (const Case& c : {Case{0, 8}, Case{1, 8}, Case{7, 1}, Case{7, 3}, Case{200, 8}}) {
        std::vector<std::atomic<int>> runs(c.count);
        std::mutex mutex;
        std::set<std::thread::id> threads;
        engine::parallelFor(c.count, c.maxThreads, [&](std::size_t i) {
            ++runs[i];
            // The run counters are atomic, but the set is not, so inserting needs the lock.
            std::lock_guard<std::mutex> lock(mutex);
            threads.insert(std::this_thread::get_id());
        });
        for (std::size_t i = 0; i < c.count; ++i) {
            EXPECT_EQ(runs[i].load(), 1) << c.count << " items, index " << i;
        }
        // Only an upper bound: a thread that gets no index leaves no id in the set.
        EXPECT_LE(threads.size(), engine::parallelThreadsFor(c.count, c.maxThreads)) << c.count;
        if (engine::parallelThreadsFor(c.count, c.maxThreads) == 1) {
            // The set is empty for zero items, where parallelThreadsFor still answers 1.
            EXPECT_TRUE(threads.empty() || *threads.begin() == std::this_thread::get_id());
        }
    }
}

TEST(ParallelForTest, ThreadsAreBoundedByItemsCapAndCores) {
    // hardware_concurrency may return 0 when the number is unknown; that counts as one core here.
    const std::size_t cores = std::max(1u, std::thread::hardware_concurrency());
    EXPECT_EQ(engine::parallelThreadsFor(0, 8), 1u);
    EXPECT_EQ(engine::parallelThreadsFor(1, 8), 1u);
    EXPECT_EQ(engine::parallelThreadsFor(5, 1), 1u);
    EXPECT_LE(engine::parallelThreadsFor(100, 8), 8u);
    // One core is left free where there are several: with 8 cores, at most 7 threads.
    EXPECT_LE(engine::parallelThreadsFor(100, 100), cores > 1 ? cores - 1 : 1);
    if (cores > 2) {
        EXPECT_EQ(engine::parallelThreadsFor(2, 8), 2u);
    }
}

}  // namespace
