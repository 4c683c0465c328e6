// Actions on the Director's frames: exact timing on 1/60 s frames,
// sequences, stopping, callbacks that start and stop actions, repeating.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/actions/Instant.h"
#include "engine/actions/Interval.h"
#include "engine/actions/ProgressTo.h"
#include "engine/actions/RepeatForever.h"
#include "engine/actions/Sequence.h"
#include "engine/actions/TargetedAction.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"

namespace engine::test {
namespace {

// Gives the tests nodes in the running scene and a way to count frames until something happens.
// Expected values follow from 60 frames a second, so 0.1 s is 6 frames.
class ActionTest : public EngineTest {
  protected:
    Node* addNode() {
        Node* n = Node::create();
        scene()->addChild(n);
        return n;
    }
    // Frames until `done` is true (at most `limit`); -1 if never.
    template <typename F>
    int framesUntil(F done, int limit = 1000) {
        // Counts from 1 and asks after each frame, so 1 means that it happened in the very next
        // frame.
        for (int i = 1; i <= limit; ++i) {
            frame();
            if (done()) {
                return i;
            }
        }
        return -1;
    }
};

TEST_F(ActionTest, DurationsEndOnTheExpectedFrame) {
    struct Case {
        float seconds;
        int frame;
    };
    // The expected frame is seconds times 60, rounded up: 0.4 s gives 24, and 0.02 s is 1.2 frames
    // and so ends on the second. The whole-number cases would come out one frame late if the
    // summed float frame times fell short of the duration.
    for (Case c : {Case{0.4f, 24}, Case{0.1f, 6}, Case{0.8f, 48}, Case{1.0f, 60}, Case{3.3f, 198},
                   Case{0.02f, 2}}) {
        SCOPED_TRACE(c.seconds);
        Node* n = addNode();
        bool ended = false;
        n->runAction(Sequence::create(
            {DelayTime::create(c.seconds), CallFunc::create([&] { ended = true; })}));
        EXPECT_EQ(framesUntil([&] { return ended; }), c.frame);
    }
}

TEST_F(ActionTest, ProgressIsLinearInTime) {
    Node* n = addNode();
    n->setPosition(0, 100);
    n->runAction(MoveTo::create(1.0f, Vec2(60, 40)));
    frames(30);
    // Half of the second has passed: x is halfway from 0 to 60, y halfway from 100 to 40.
    EXPECT_NEAR(n->getPositionX(), 30.0f, 1e-3f);
    EXPECT_NEAR(n->getPositionY(), 70.0f, 1e-3f);
    frames(30);
    // Compared exactly, because the last step has to land on the target and not just near it.
    EXPECT_EQ(n->getPosition(), Vec2(60, 40));
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, PropertyActionsStartFromTheCurrentValue) {
    Node* n = addNode();
    n->setScale(0.5f);
    n->setRotation(30);
    n->setOpacity(100);
    // Three actions run side by side on one node, each on its own property.
    n->runAction(ScaleTo::create(0.5f, 1.5f));
    n->runAction(RotateBy::create(0.5f, 90));
    n->runAction(FadeIn::create(0.5f));
    frames(15);
    // Halfway through 0.5 s: scale 0.5 to 1.5 gives 1.0, rotation 30 + 90 / 2 gives 75, and
    // opacity 100 to 255 gives 177.5, hence the tolerance of 1.
    EXPECT_NEAR(n->getScale(), 1.0f, 1e-3f);
    EXPECT_NEAR(n->getRotation(), 75.0f, 1e-3f);
    EXPECT_NEAR(n->getOpacity(), 178, 1);
    frames(15);
    EXPECT_FLOAT_EQ(n->getScale(), 1.5f);
    EXPECT_FLOAT_EQ(n->getRotation(), 120.0f);
    EXPECT_EQ(n->getOpacity(), 255);
    n->runAction(FadeOut::create(0.3f));
    frames(18);
    EXPECT_EQ(n->getOpacity(), 0);
}

TEST_F(ActionTest, SequenceCarriesLeftoverTimeSoStepsKeepTheTotal) {
    // The burst of a destroyed tile: four 0.1 s scales, then the end step.
    Node* n = addNode();
    std::vector<float> scalesAtSteps;
    bool ended = false;
    n->runAction(Sequence::create({ScaleTo::create(0.1f, 1.2f), ScaleTo::create(0.1f, 0.8f),
                                   ScaleTo::create(0.1f, 1.2f), ScaleTo::create(0.1f, 1.0f),
                                   CallFunc::create([&] { ended = true; })}));
    // Six frames are one 0.1 s step, so the two checks fall on the ends of the first and the
    // second scale.
    frames(6);
    EXPECT_FLOAT_EQ(n->getScale(), 1.2f);
    frames(6);
    EXPECT_FLOAT_EQ(n->getScale(), 0.8f);
    // The four steps take 24 frames together and 12 have passed. Time lost at a step's end would
    // push the callback to a later frame.
    EXPECT_EQ(framesUntil([&] { return ended; }), 12);
    EXPECT_FLOAT_EQ(n->getScale(), 1.0f);
}

TEST_F(ActionTest, InstantStepsRunInTheFrameTheirTurnComes) {
    Node* n = addNode();
    n->setVisible(false);
    std::vector<std::string> log;
    n->runAction(Sequence::create({Show::create(), CallFunc::create([&] { log.push_back("a"); }),
                                   DelayTime::create(0.1f), Hide::create(),
                                   CallFunc::create([&] { log.push_back("b"); })}));
    EXPECT_FALSE(n->isVisible());  // nothing before the next frame
    frame();
    EXPECT_TRUE(n->isVisible());
    EXPECT_EQ(log, std::vector<std::string>{"a"});
    // The first frame already counted towards the 0.1 s delay, since the instant steps before it
    // took no time. The delay ends on frame 6, and Hide and the second callback run in that same
    // frame.
    frames(5);
    EXPECT_FALSE(n->isVisible());
    EXPECT_EQ(log, (std::vector<std::string>{"a", "b"}));
}

TEST_F(ActionTest, StoppedSequenceRunsNoneOfItsLaterSteps) {
    Node* n = addNode();
    int calls = 0;
    Action* seq = n->runAction(Sequence::create(
        {ScaleTo::create(0.2f, 0.1f), CallFunc::create([&] { ++calls; }), Show::create()}));
    // Stops the 12-frame scale halfway, with both later steps still to come.
    frames(6);
    n->stopAction(seq);
    float scale = n->getScale();
    frames(60);
    EXPECT_EQ(calls, 0);
    // The node keeps the scale it had when stopped: it is neither reset nor finished.
    EXPECT_FLOAT_EQ(n->getScale(), scale);
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, CallbackMayStopItsOwnSequence) {
    Node* n = addNode();
    int later = 0;
    // The sequence is stopped from inside its own first step, so it has to notice this before
    // moving on to the next one.
    n->runAction(Sequence::create({CallFunc::create([n] { n->stopAllActions(); }),
                                   CallFunc::create([&] { ++later; }), ScaleTo::create(0.1f, 3)}));
    frames(20);
    EXPECT_EQ(later, 0);
    // Still the initial scale, so the last step did not start either.
    EXPECT_FLOAT_EQ(n->getScale(), 1.0f);
}

TEST_F(ActionTest, CallbackMayStopAndRestartActionsOfItsNode) {
    // Like a tile whose type change interrupts its own destroy animation.
    Node* n = addNode();
    Node* other = addNode();
    int destroyEnded = 0;
    int restarted = 0;
    other->runAction(
        Sequence::create({DelayTime::create(0.4f), CallFunc::create([&] { ++destroyEnded; })}));
    n->runAction(Sequence::create(
        {DelayTime::create(0.1f), CallFunc::create([&, n, other] {
             // The callback of `other` was due on frame 24; this runs on frame 6.
             other->stopAllActions();
             n->stopAllActions();
             n->runAction(Sequence::create(
                 {ScaleTo::create(0.2f, 0.1f), CallFunc::create([&] { ++restarted; })}));
         })}));
    frames(6);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);  // the new one
    EXPECT_FLOAT_EQ(n->getScale(), 1.0f);           // started in this frame: waits
    // The new scale of 0.2 s counts from frame 7, so its 12 frames end on frame 18.
    frames(12);
    EXPECT_EQ(restarted, 1);
    // Goes on to frame 48, well past frame 24, to show that the stopped callback stays silent and
    // the new one does not run twice.
    frames(30);
    EXPECT_EQ(destroyEnded, 0);
    EXPECT_EQ(restarted, 1);
}

TEST_F(ActionTest, CallbackMayRemoveItsNode) {
    Node* n = addNode();
    int after = 0;
    // The node leaves the scene while one of its own actions is running. From here on the test
    // looks only at the scene and the counter, not at `n`, which may no longer exist.
    n->runAction(Sequence::create(
        {CallFunc::create([n] { n->removeFromParent(); }), CallFunc::create([&] { ++after; })}));
    frames(3);
    EXPECT_EQ(after, 0);
    EXPECT_EQ(scene()->getChildrenCount(), 0u);
}

TEST_F(ActionTest, ActionStartedByATimerWaitsForTheNextFrame) {
    Node* n = addNode();
    n->scheduleOnce(
        "go", [n](float) { n->runAction(MoveTo::create(0.1f, Vec2(6, 0))); }, 1.0f / 60);
    frame();  // the timer fires here
    EXPECT_EQ(n->getPosition(), Vec2(0, 0));
    // Three of the move's six frames, counted from the one after the timer: half of 6 is 3. Had
    // the timer's frame counted too, x would be 4.
    frames(3);
    EXPECT_NEAR(n->getPositionX(), 3.0f, 1e-3f);
    frames(3);
    EXPECT_FLOAT_EQ(n->getPositionX(), 6.0f);
}

TEST_F(ActionTest, StopByTagAndStopAllLeaveOthersAlone) {
    Node* a = addNode();
    Node* b = addNode();
    Action* move = MoveTo::create(1, Vec2(60, 0));
    move->setTag(7);
    a->runAction(move);
    a->runAction(RotateBy::create(1, 60));
    b->runAction(RotateBy::create(1, 60));
    EXPECT_EQ(a->getActionByTag(7), move);
    // Stopped before any frame has run, so x must still be exactly 0 below; the rotation on the
    // same node goes on.
    a->stopActionByTag(7);
    EXPECT_EQ(a->getActionByTag(7), nullptr);
    frames(30);
    EXPECT_EQ(a->getPositionX(), 0.0f);
    EXPECT_NEAR(a->getRotation(), 30.0f, 1e-3f);
    a->stopAllActions();
    frames(30);
    // `a` keeps the 30 degrees it had when stopped, while `b` gets all 60 frames and reaches 60.
    EXPECT_NEAR(a->getRotation(), 30.0f, 1e-3f);
    EXPECT_FLOAT_EQ(b->getRotation(), 60.0f);
}

TEST_F(ActionTest, RunningAnActionTwiceIsRefused) {
    Node* a = addNode();
    Node* b = addNode();
    Action* move = MoveTo::create(1, Vec2(60, 0));
    a->runAction(move);
    LogCapture capture;
    // An action belongs to one node at a time: the second run returns null and the first target
    // stays.
    EXPECT_EQ(b->runAction(move), nullptr);
    EXPECT_EQ(move->getTarget(), a);
}

TEST_F(ActionTest, RepeatForeverKeepsItsPhase) {
    // A spinner: 180 degrees every 0.5 s.
    Node* n = addNode();
    n->runAction(RepeatForever::create(RotateBy::create(0.5f, 180)));
    frames(30);
    EXPECT_NEAR(n->getRotation(), 180.0f, 1e-3f);
    // 105 frames in all are 3.5 turns of 30 frames, and 3.5 times 180 is 630. The angle is not
    // wrapped at 360, and time left over at the end of a turn must carry into the next.
    frames(75);
    EXPECT_NEAR(n->getRotation(), 630.0f, 1e-2f);
    EXPECT_EQ(n->getNumberOfRunningActions(), 1u);
    // A zero-length action repeats once a frame, not forever in one frame.
    int calls = 0;
    n->runAction(RepeatForever::create(CallFunc::create([&] { ++calls; })));
    frames(3);
    EXPECT_EQ(calls, 3);
}

TEST_F(ActionTest, TargetedActionActsOnItsOwnNodeInsideASequence) {
    Node* bar = addNode();
    Node* sign = addNode();
    sign->setVisible(false);
    sign->setOpacity(0);
    bool done = false;
    bar->runAction(Sequence::create(
        {DelayTime::create(0.5f),
         TargetedAction::create(
             sign, Sequence::create({Show::create(), FadeIn::create(0.3f), DelayTime::create(0.4f),
                                     FadeOut::create(0.3f), Hide::create()})),
         CallFunc::create([&] { done = true; })}));
    // 30 frames of delay, then 18 of fading in: the sign is fully opaque at this point.
    frames(30 + 18);
    EXPECT_TRUE(sign->isVisible());
    EXPECT_EQ(sign->getOpacity(), 255);
    // The bar runs the outer sequence, yet the fade must not touch it.
    EXPECT_EQ(bar->getOpacity(), 255);
    // What remains is 0.4 s of delay and 0.3 s of fading out, 24 + 18 frames. Hide and the
    // callback add none.
    EXPECT_EQ(framesUntil([&] { return done; }), 42);
    EXPECT_FALSE(sign->isVisible());
    EXPECT_EQ(sign->getOpacity(), 0);
}

TEST_F(ActionTest, ProgressToStartsFromTheCurrentPercentage) {
    Sprite* s = Sprite::create("images/bar_100x40.png");
    ProgressTimer* bar = ProgressTimer::create(s);
    scene()->addChild(bar);
    bar->setType(ProgressTimer::Type::Bar);
    bar->setPercentage(40);
    bar->runAction(ProgressTo::create(0.8f, 80));
    frames(24);
    // Halfway from 40 to 80 after 24 of 48 frames; a start from 0 would give 40 here.
    EXPECT_NEAR(bar->getPercentage(), 60.0f, 1e-3f);
    frames(24);
    EXPECT_FLOAT_EQ(bar->getPercentage(), 80.0f);
    // On a node that is not a progress timer it does nothing (no crash).
    Node* n = addNode();
    n->runAction(ProgressTo::create(0.1f, 50));
    frames(10);
    // The action still runs out and is removed, even though it had nothing to change.
    EXPECT_EQ(n->getNumberOfRunningActions(), 0u);
}

TEST_F(ActionTest, ReadyGoShapedSequenceLastsExactlyItsSum) {
    // 0.8 s to 80 %, then 0.5 s to 100 % and 2.0 s of signs: 3.3 s in all.
    Sprite* s = Sprite::create("images/bar_100x40.png");
    ProgressTimer* bar = ProgressTimer::create(s);
    Node* sign = addNode();
    scene()->addChild(bar);
    int doneFrame = -1;
    int frameNo = 0;
    bar->runAction(Sequence::create(
        {ProgressTo::create(0.8f, 80), CallFunc::create([&, bar, sign] {
             // The callback ends the sequence it belongs to and puts a second one on the same bar,
             // which begins with the next frame.
             bar->stopAllActions();
             bar->runAction(Sequence::create(
                 {ProgressTo::create(0.5f, 100), Hide::create(),
                  TargetedAction::create(
                      sign, Sequence::create({Show::create(), FadeIn::create(0.3f),
                                              DelayTime::create(0.4f), FadeOut::create(0.3f),
                                              FadeIn::create(0.3f), DelayTime::create(0.4f),
                                              FadeOut::create(0.3f), Hide::create()})),
                  CallFunc::create([&] { doneFrame = frameNo; })}));
         })}));
    while (doneFrame < 0 && frameNo < 400) {
        // Raised before the frame runs, so the callback records the number of the frame it runs
        // in. The limit of 400 ends the loop if the callback never comes, and doneFrame stays -1.
        ++frameNo;
        frame();
    }
    // The second run starts at the end of frame 48 and takes 150 frames.
    EXPECT_EQ(doneFrame, 198);
}

}  // namespace
}  // namespace engine::test
