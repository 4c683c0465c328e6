#include <gtest/gtest.h>

#include <memory>
#include <thread>

#include "CoreFixture.h"
#include "engine/core/LifetimeToken.h"

namespace {

using mivo::test::CoreFixture;

// Work queued from another thread touches its owner; the owner is a heap
// object, so running the work after the owner's end is a use after free
// (caught under ASan) as well as a wrong count.
struct Owner {
    int calls = 0;
    engine::LifetimeToken alive;
};

class LifetimeTokenTest : public CoreFixture {};

TEST_F(LifetimeTokenTest, QueuedWorkRunsOnlyWhileTheTokenLives) {
    struct Case {
        const char* what;
        bool destroyBeforeFrame;
        int expectedRuns;
    };
    const Case cases[] = {
        {"owner alive at the frame", false, 2},
        {"owner destroyed before the frame", true, 0},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto owner = std::make_unique<Owner>();
        const engine::LifetimeToken::Watch watch = owner->alive.watch();
        Owner* raw = owner.get();
        int ran = 0;
        std::thread poster([&] {
            for (int i = 0; i < 2; ++i) {
                engine::runOnMainThreadIfAlive(watch, [raw, &ran] {
                    ++raw->calls;
                    ++ran;
                });
            }
        });
        poster.join();
        EXPECT_EQ(ran, 0) << "nothing runs before the main thread's frame";
        if (c.destroyBeforeFrame) {
            owner.reset();
        }
        director().stepFrame(1.0 / 60);
        EXPECT_EQ(ran, c.expectedRuns);
        if (owner) {
            EXPECT_EQ(owner->calls, c.expectedRuns);
        }
    }
}

TEST_F(LifetimeTokenTest, AWatchTakenFromOneTokenOutlivesNoOther) {
    // Two owners, one ends: only the other's work runs.
    auto gone = std::make_unique<Owner>();
    Owner kept;
    int goneRuns = 0;
    engine::runOnMainThreadIfAlive(gone->alive.watch(), [&goneRuns] { ++goneRuns; });
    engine::runOnMainThreadIfAlive(kept.alive.watch(), [&kept] { ++kept.calls; });
    gone.reset();
    director().stepFrame(1.0 / 60);
    EXPECT_EQ(goneRuns, 0);
    EXPECT_EQ(kept.calls, 1);
}

}  // namespace
