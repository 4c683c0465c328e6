/*
 * Checks the timing rules of the window loop, first as plain arithmetic and then in a simulated
 * loop. The table tests pass numbers straight to nextDue, intervalFor and idleWait, so they need
 * no clock. The loop fixture feeds the director's secondsUntilNextFrame into idleWait and steps
 * the frame by the result, which shows both when timers fire and how many frames that costs.
 */
#include "engine/platform/FramePacer.h"

#include <gtest/gtest.h>

#include <chrono>
#include <limits>
#include <vector>

#include "CoreFixture.h"
#include "engine/actions/Interval.h"
#include "engine/core/MainThread.h"

namespace {

using engine::FramePacer;
using std::chrono::milliseconds;

TEST(FramePacerTest, NextFrameIsOneIntervalLaterUnlessFarBehind) {
    const FramePacer::TimePoint due{std::chrono::seconds(100)};
    struct Case {
        const char* what;
        milliseconds nowAfterDue;
        milliseconds expectedAfterDue;
    };
    // At 20 ms a frame the next is due at +20 ms, as long as now is less
    // than a whole interval past that; then the missed frames are dropped.
    const Case cases[] = {
        {"before the frame was due", milliseconds(-5), milliseconds(20)},
        {"on time", milliseconds(0), milliseconds(20)},
        {"late within the next interval", milliseconds(30), milliseconds(20)},
        {"exactly one interval behind", milliseconds(40), milliseconds(20)},
        {"a stall: starts again from now", milliseconds(41), milliseconds(41)},
        {"a long stall", milliseconds(5000), milliseconds(5000)},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The switch lies just past 40 ms. At 40 ms, now is exactly 20 ms past the next due time
        // and the schedule is kept; at 41 ms it is 21 ms past, so the next frame is due at now
        // itself.
        EXPECT_EQ(FramePacer::nextDue(due, due + c.nowAfterDue, 0.020), due + c.expectedAfterDue);
    }
}

TEST(FramePacerTest, IntervalFallsBackToSixtyFramesWithoutAnAnimationInterval) {
    EXPECT_DOUBLE_EQ(FramePacer::intervalFor(0.0), 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(FramePacer::intervalFor(-1.0), 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(FramePacer::intervalFor(0.5), 0.5);
}

constexpr double kFrame = 1.0 / 60.0;

TEST(FramePacerTest, AnIdleLoopWaitsUntilItsWorkAtMostAQuarterSecond) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* what;
        double untilWork;
        double wait;
    };
    // Work due within one frame gives a wait of 0, which tells the loop to pace normally; later
    // work gives the full time until it, capped at kMaxIdleWait. Half a frame gives 0, one and a
    // half frames give 25 ms, and infinity, meaning no work, gives the cap.
    const Case cases[] = {
        {"something to draw", 0.0, 0.0},
        {"an action runs", kFrame, 0.0},
        {"a timer within the frame", kFrame * 0.5, 0.0},
        {"a timer just past the frame", kFrame * 1.5, kFrame * 1.5},
        {"a timer in 0.2 s", 0.2, 0.2},
        {"a timer in 0.6 s", 0.6, FramePacer::kMaxIdleWait},
        {"nothing at all", inf, FramePacer::kMaxIdleWait},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_DOUBLE_EQ(FramePacer::idleWait(c.untilWork, kFrame), c.wait);
    }
}

/// The window loop on the manual clock: after each frame it waits as
/// idleWait says (the clock jumps by the wait) or paces one interval.
class IdleLoopTest : public mivo::test::CoreFixture {
  protected:
    /// Runs the loop until `seconds` of clock time; returns the frames.
    int runFor(double seconds) {
        int frames = 0;
        const double end = clock.now() + seconds;
        // The slack absorbs rounding in the summed steps; without it, 30 steps of 1/60 s could end
        // a hair below 0.5 s and cost a 31st frame.
        while (clock.now() < end - 1e-9) {
            double idle = FramePacer::idleWait(director().secondsUntilNextFrame(), kFrame);
            director().stepFrame(idle > 0.0 ? idle : kFrame);
            ++frames;
        }
        return frames;
    }
};

TEST_F(IdleLoopTest, TimersFireWithinOneFrameOfTheirTimeWhileTheLoopWaits) {
    std::vector<double> fired;
    const double start = clock.now();
    scene->scheduleOnce(
        "once", [&](float) { fired.push_back(clock.now() - start); }, 0.6f);
    scene->schedule(
        "repeat", [&](float) { fired.push_back(clock.now() - start); }, 0.7f, 2);
    const int frames = runFor(3.0);
    // The one-shot is due at 0.6 s; repeat 2 means three firings, at 0.7, 1.4 and 2.1 s.
    const std::vector<double> due = {0.6, 0.7, 1.4, 2.1};
    ASSERT_EQ(fired.size(), due.size());
    for (std::size_t i = 0; i < due.size(); ++i) {
        EXPECT_GE(fired[i], due[i] - 1e-6) << i;
        EXPECT_LT(fired[i] - due[i], kFrame) << i;
    }
    // At one frame per interval, 3 s would take 180 frames; waits of at most a quarter second need
    // at least 12.
    EXPECT_LT(frames, 30) << "a still scene with timers runs no frame per interval";
}

TEST_F(IdleLoopTest, ActionsQueuedWorkAndRedrawsKeepTheLoopAtTheFrameRate) {
    EXPECT_GT(director().secondsUntilNextFrame(), kFrame) << "still: nothing due";
    scene->runAction(engine::DelayTime::create(0.5f));
    EXPECT_EQ(runFor(0.5), 30) << "an action that changes nothing still needs its frames";
    EXPECT_GT(director().secondsUntilNextFrame(), kFrame) << "it ended";
    engine::runOnMainThread([] {});
    EXPECT_EQ(director().secondsUntilNextFrame(), 0.0);
    // Runs the queued function, so the zero checked below can come only from the visibility
    // change.
    director().stepFrame(kFrame);
    scene->setVisible(false);
    EXPECT_EQ(director().secondsUntilNextFrame(), 0.0) << "a change waits to be drawn";
}

}  // namespace
