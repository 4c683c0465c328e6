/*
 * Drives timers with hand-made frame steps and checks how often, when and in what order they fire.
 * The first group uses a Scheduler alone, where a timer is found by target address and key and
 * update moves the time forward. The second group goes through nodes and the Director, where being
 * in the running scene decides whether a timer advances and the node's end removes it.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreFixture.h"
#include "engine/scene/Node.h"
#include "engine/scheduler/Scheduler.h"

namespace {

using mivo::test::CoreFixture;

// The scheduler on its own: times are exact multiples of the frame steps.
class SchedulerTest : public ::testing::Test {
  protected:
    engine::Scheduler s;
    int target = 0;
    std::vector<std::string> fired;
    // Cuts the time into frames, the last one shorter if needed. The 1e-9 limit keeps rounding
    // from adding a tiny extra frame.
    void run(double seconds, double frame = 1.0 / 60.0) {
        double left = seconds;
        while (left > 1e-9) {
            double step = std::min(frame, left);
            s.update(static_cast<float>(step));
            left -= step;
        }
    }
};

// One timer setup and the firings expected within runFor seconds. repeat counts the firings after
// the first, and a delay of 0 leaves the first firing at one interval.
struct RepeatCase {
    float interval;
    unsigned repeat;
    float delay;
    double runFor;
    int expected;
};

TEST_F(SchedulerTest, RepeatDelayAndIntervalCounts) {
    // With interval 0.5, repeat 2 and delay 2, the firings are due at 2.0, 2.5 and 3.0 s: one by
    // 2.0 s, two by 2.99 s, three by 10 s. A firing due exactly at the end of the run counts, as
    // in the fifth of the 0.6 s timer at 3.0 s.
    const RepeatCase cases[] = {
        {1.0f, 0, 0.0f, 5.0, 1},     // repeat 0: one firing
        {1.0f, 10, 0.0f, 20.0, 11},  // repeat N: N + 1 firings
        {1.0f, 10, 0.0f, 10.5, 10},  // the 11th is due at 11 s
        {0.6f, engine::Scheduler::kRepeatForever, 0.0f, 3.0, 5},
        {0.5f, 2, 2.0f, 2.0, 1},  // a delay replaces the first interval
        {0.5f, 2, 2.0f, 2.99, 2},
        {0.5f, 2, 2.0f, 10.0, 3},
    };
    for (const auto& c : cases) {
        // A new scheduler for each case, since all cases share one target and key and an endless
        // timer would otherwise run on into the next.
        engine::Scheduler local;
        int count = 0;
        local.schedule(
            &target, "k", [&](float) { ++count; }, c.interval, c.repeat, c.delay);
        double left = c.runFor;
        while (left > 1e-9) {
            double step = std::min(1.0 / 60.0, left);
            local.update(static_cast<float>(step));
            left -= step;
        }
        EXPECT_EQ(count, c.expected) << "interval " << c.interval << " repeat " << c.repeat
                                     << " delay " << c.delay << " for " << c.runFor;
    }
}

TEST_F(SchedulerTest, OneShotFiresOnceAtItsDelay) {
    int count = 0;
    s.scheduleOnce(
        &target, "once", [&](float) { ++count; }, 0.5f);
    run(29.0 / 60.0);
    EXPECT_EQ(count, 0);
    run(1.0 / 60.0);  // 30 frames of 1/60 s are exactly 0.5 s
    EXPECT_EQ(count, 1);
    run(5.0);
    EXPECT_EQ(count, 1);
    EXPECT_FALSE(s.isScheduled(&target, "once"));
}

TEST_F(SchedulerTest, LongFrameFiresEveryElapsedIntervalInTimeOrder) {
    std::vector<std::pair<std::string, double>> log;
    s.schedule(
        &target, "a", [&](float) { log.emplace_back("a", s.time()); }, 0.3f);
    s.schedule(
        &target, "b", [&](float) { log.emplace_back("b", s.time()); }, 0.5f);
    // One frame covers five due times. During each callback time() gives that timer's due time,
    // not the frame's end, and it reaches 1.0 only when the update is over.
    s.update(1.0f);
    std::vector<std::string> order;
    order.reserve(log.size());
    for (auto& e : log) {
        order.push_back(e.first);
    }
    // a at 0.3, 0.6, 0.9; b at 0.5, 1.0
    EXPECT_EQ(order, (std::vector<std::string>{"a", "b", "a", "a", "b"}));
    EXPECT_NEAR(log[1].second, 0.5, 1e-6);
    EXPECT_NEAR(s.time(), 1.0, 1e-6);
}

TEST_F(SchedulerTest, RepeatingTimerKeepsItsPhaseAcrossUnevenFrames) {
    std::vector<double> at;
    s.schedule(
        &target, "t", [&](float) { at.push_back(s.time()); }, 0.6f);
    // The frames end at 0.25, 0.5, 0.75, 1.45, 1.5 and 1.9 s, so the firings come in the third,
    // fourth and sixth. Each due time is counted from the previous due time; counted from the
    // frame's end, the second would be 1.35 s instead of 1.2 s.
    for (float dt : {0.25f, 0.25f, 0.25f, 0.7f, 0.05f, 0.4f}) {
        s.update(dt);
    }
    ASSERT_EQ(at.size(), 3u);  // 0.6, 1.2, 1.8 of 1.9 s
    EXPECT_NEAR(at[0], 0.6, 1e-6);
    EXPECT_NEAR(at[1], 1.2, 1e-6);
    EXPECT_NEAR(at[2], 1.8, 1e-6);
}

TEST_F(SchedulerTest, CancelAndRestartSameKeyInsideItsOwnCallback) {
    int a = 0;
    int b = 0;
    s.schedule(
        &target, "k",
        [&](float) {
            ++a;
            // The key must be free again at once, although the timer that held it is still inside
            // its callback.
            s.unschedule(&target, "k");
            s.scheduleOnce(
                &target, "k", [&](float) { ++b; }, 1.0f);
        },
        0.5f);
    run(0.5);
    EXPECT_EQ(a, 1);
    EXPECT_TRUE(s.isScheduled(&target, "k"));
    // The new timer was set at 0.5 s and is due at 1.5 s: this run ends at 1.49 s, the next at
    // 1.51 s.
    run(0.99);
    EXPECT_EQ(b, 0);
    run(0.02);
    EXPECT_EQ(a, 1);  // the old repeating timer never fires again
    EXPECT_EQ(b, 1);
}

TEST_F(SchedulerTest, UnscheduledLaterInTheSameFrameNeverFires) {
    int second = 0;
    s.schedule(
        &target, "first", [&](float) { s.unschedule(&target, "second"); }, 0.1f);
    s.schedule(
        &target, "second", [&](float) { ++second; }, 0.2f);
    // Both timers are due in this one frame. The first runs at 0.1 s and removes the second before
    // its turn at 0.2 s, so due timers may not be collected up front and fired regardless.
    s.update(1.0f);
    EXPECT_EQ(second, 0);
}

TEST_F(SchedulerTest, ZeroDelayFromACallbackWaitsForTheNextFrame) {
    int inner = 0;
    s.scheduleOnce(
        &target, "outer",
        [&](float) {
            s.scheduleOnce(
                &target, "inner", [&](float) { ++inner; }, 0.0f);
        },
        0.1f);
    // The inner timer is already due when it is set, yet it must wait; otherwise a callback that
    // keeps setting a zero delay could hold the frame forever.
    s.update(0.2f);
    EXPECT_EQ(inner, 0);
    // A frame of zero length is enough to run it.
    s.update(0.0f);
    EXPECT_EQ(inner, 1);
}

TEST_F(SchedulerTest, ZeroIntervalFiresOncePerFrameWithThatFramesDelta) {
    std::vector<float> deltas;
    std::vector<std::string> order;
    s.schedule(
        &target, "every",
        [&](float dt) {
            deltas.push_back(dt);
            order.push_back("every");
        },
        0.0f);
    s.schedule(
        &target, "half", [&](float) { order.push_back("half"); }, 0.5f);
    // The frames end at 1.0, 1.25 and 1.75 s. The 0.5 s timer fires twice in the first, not at all
    // in the second, and once in the third, at 1.5 s.
    s.update(1.0f);
    s.update(0.25f);
    s.update(0.5f);
    EXPECT_EQ(deltas, (std::vector<float>{1.0f, 0.25f, 0.5f}));
    // Per-frame updates run after the timers due within the frame.
    EXPECT_EQ(order, (std::vector<std::string>{"half", "half", "every", "every", "half", "every"}));
}

TEST_F(SchedulerTest, PausedTargetKeepsItsRemainingTime) {
    int count = 0;
    s.schedule(
        &target, "t", [&](float) { ++count; }, 1.0f);
    s.update(0.75f);
    s.pauseTarget(&target);
    // The timer has 0.25 s left when paused, and these 10 s do not count against it. After
    // resuming, 0.2 s is too little and a further 0.05 s completes it.
    s.update(10.0f);
    EXPECT_EQ(count, 0);
    s.resumeTarget(&target);
    s.update(0.2f);
    EXPECT_EQ(count, 0);
    s.update(0.05f);
    EXPECT_EQ(count, 1);
}

TEST_F(SchedulerTest, UnscheduleAllRemovesOnlyThatTarget) {
    // Serves both as the second target, through its address, and as the counter of that target's
    // timer.
    int other = 0;
    int mine = 0;
    s.schedule(
        &other, "t", [&](float) { ++other; }, 0.1f);
    s.schedule(
        &target, "t", [&](float) { ++mine; }, 0.1f);
    s.schedule(
        &target, "u", [&](float) { ++mine; }, 0.1f);
    s.unscheduleAll(&target);
    s.update(0.1f);
    EXPECT_EQ(mine, 0);
    EXPECT_EQ(other, 1);
    EXPECT_EQ(s.timerCount(), 1u);
}

// Node timers through the Director: paused outside the running scene and
// removed with the node.
class NodeTimerTest : public CoreFixture {};

TEST_F(NodeTimerTest, TimersOfANodeOutsideTheRunningSceneDoNotFire) {
    int count = 0;
    // Held by a RefPtr because no parent keeps the node alive before it is added or after it is
    // removed.
    engine::RefPtr<engine::Node> node(engine::Node::create());
    node->schedule(
        "t", [&](float) { ++count; }, 0.5f);
    director().advance(2.0);
    EXPECT_EQ(count, 0);
    scene->addChild(node.get());
    director().advance(1.0);
    // The 2 s spent outside the scene left no backlog: one second at 0.5 s gives two firings.
    EXPECT_EQ(count, 2);
    // Without cleanup the timer is not asked to go, but it must stay silent once the node has left
    // the scene.
    node->removeFromParentAndCleanup(false);
    director().advance(2.0);
    EXPECT_EQ(count, 2);
}

TEST_F(NodeTimerTest, DestroyingTheNodeRemovesItsTimers) {
    int count = 0;
    auto* node = engine::Node::create();
    scene->addChild(node);
    node->schedule(
        "a", [&](float) { ++count; }, 0.1f);
    node->scheduleOnce(
        "b", [&](float) { ++count; }, 0.1f);
    EXPECT_EQ(director().getScheduler().timerCount(), 2u);
    scene->removeChild(node, false);  // no cleanup: only destruction may remove them
    EXPECT_EQ(director().getScheduler().timerCount(), 2u);
    director().stepFrame(0);  // drains the pool: the node is gone
    EXPECT_EQ(director().getScheduler().timerCount(), 0u);
    director().advance(1.0);
    EXPECT_EQ(count, 0);
}

TEST_F(NodeTimerTest, ACallbackMayRemoveItsOwnNode) {
    auto* node = engine::Node::create();
    scene->addChild(node);
    int count = 0;
    node->schedule(
        "t",
        [&, node](float) {
            ++count;
            // The node leaves the scene while its own timer's callback is running; the remaining
            // 0.9 s must bring no further firing.
            node->removeFromParent();
        },
        0.1f);
    director().advance(1.0);
    EXPECT_EQ(count, 1);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

}  // namespace
