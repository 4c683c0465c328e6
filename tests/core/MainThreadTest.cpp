/*
 * Queues functions with engine::runOnMainThread and lets the director's stepFrame run them. One
 * test pushes from eight threads while frames run, the other pushes from inside a running
 * function.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "CoreFixture.h"
#include "engine/core/MainThread.h"

namespace {

using mivo::test::CoreFixture;

class MainThreadTest : public CoreFixture {};

TEST_F(MainThreadTest, EightProducersLoseNothingAndKeepTheirOrder) {
    constexpr int kProducers = 8;
    constexpr int kEach = 5000;
    std::vector<std::vector<int>> seen(kProducers);
    std::atomic<int> started{0};
    std::vector<std::thread> producers;
    producers.reserve(kProducers);
    for (int p = 0; p < kProducers; ++p) {
        producers.emplace_back([&, p] {
            ++started;
            // Spins until all eight producers have started, so that their pushes overlap.
            while (started.load() < kProducers) {
            }
            for (int i = 0; i < kEach; ++i) {
                // The queued function runs in stepFrame on the test's thread, so the vectors need
                // no lock. Order is checked within each producer, not between them.
                engine::runOnMainThread([&seen, p, i] { seen[p].push_back(i); });
            }
        });
    }
    // Frames run while the producers push, as on the device.
    while (started.load() < kProducers) {
    }
    for (int f = 0; f < 50; ++f) {
        director().stepFrame(1.0 / 60);
    }
    for (auto& t : producers) {
        t.join();
    }
    // Picks up what was pushed after the last of the 50 frames; the joins come first so that
    // nothing can arrive later.
    director().stepFrame(1.0 / 60);
    for (int p = 0; p < kProducers; ++p) {
        ASSERT_EQ(seen[p].size(), static_cast<size_t>(kEach)) << "producer " << p;
        for (int i = 0; i < kEach; ++i) {
            ASSERT_EQ(seen[p][i], i) << "producer " << p;
        }
    }
}

TEST_F(MainThreadTest, FunctionsQueuedWhileRunningWaitForTheNextFrame) {
    std::vector<int> order;
    engine::runOnMainThread([&] {
        order.push_back(1);
        engine::runOnMainThread([&] { order.push_back(3); });
    });
    engine::runOnMainThread([&] { order.push_back(2); });
    director().stepFrame(0);
    EXPECT_EQ(order, (std::vector<int>{1, 2}));
    director().stepFrame(0);
    EXPECT_EQ(order, (std::vector<int>{1, 2, 3}));
}

}  // namespace
