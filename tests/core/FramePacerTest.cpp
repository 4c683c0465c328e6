#include "engine/platform/FramePacer.h"

#include <gtest/gtest.h>

#include <chrono>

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
        EXPECT_EQ(FramePacer::nextDue(due, due + c.nowAfterDue, 0.020), due + c.expectedAfterDue);
    }
}

TEST(FramePacerTest, IntervalFallsBackToSixtyFramesWithoutAnAnimationInterval) {
    EXPECT_DOUBLE_EQ(FramePacer::intervalFor(0.0), 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(FramePacer::intervalFor(-1.0), 1.0 / 60.0);
    EXPECT_DOUBLE_EQ(FramePacer::intervalFor(0.5), 0.5);
}

}  // namespace
