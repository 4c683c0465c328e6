// Timelines: values at frames (linear, stepped visibility), play once with
// its last-frame callback, looping, pause and resume, the file's frame
// rate, and the timeline's life with its node.
#include <gtest/gtest.h>

#include <algorithm>

#include "LayoutTestSupport.h"
#include "engine/layout/LayoutLoader.h"

namespace engine::test {
namespace {

// AllKinds.csb runs at 30 frames a second: one timeline frame is two
// Director frames of 1/60 s.
class TimelineTest : public LayoutTest {
  protected:
    // Loads the tree and its timeline separately, puts the tree on the running scene and then runs
    // the timeline on it. Nothing is played yet, so each test picks its own animation. The final
    // frame means that tests start with a timeline already running.
    void SetUp() override {
        LayoutTest::SetUp();
        root = LayoutLoader::createNode("csbFile/AllKinds.csb");
        timeline = LayoutLoader::createTimeline("csbFile/AllKinds.csb");
        // A fatal failure in SetUp makes the test framework skip the test body, so the tests may
        // use these pointers unchecked.
        ASSERT_TRUE(root && timeline);
        scene()->addChild(root);
        root->runAction(timeline);
        timeline->setLastFrameCallback([this] { ++lastFrames; });
        anim = root->getChildByName("s_anim");
        ASSERT_NE(anim, nullptr);
        frame();
    }
    void timelineFrames(int n) { frames(2 * n); }

    // These are plain pointers that keep nothing alive. A test that takes the tree off the scene
    // and uses it again must hold it in a RefPtr first.
    Node* root = nullptr;
    Timeline* timeline = nullptr;
    Node* anim = nullptr;
    // Counts the calls of the last-frame callback, for whichever animation is playing.
    int lastFrames = 0;
};

TEST_F(TimelineTest, StaysStillUntilPlayed) {
    frames(30);
    // These are the node's own values. Frame 0 of showAnimation would give opacity 0 and hide the
    // node, so a timeline that applied itself unasked would show up here.
    EXPECT_EQ(anim->getPosition(), Vec2(0, 0));
    EXPECT_TRUE(anim->isVisible());
    EXPECT_EQ(anim->getOpacity(), 255);
    EXPECT_FALSE(timeline->isPlaying());
    // Running means attached to a node as an action; playing means that an animation is advancing.
    // A timeline can be the first without the second.
    EXPECT_TRUE(timeline->isRunning());
    EXPECT_DOUBLE_EQ(timeline->getFrameRate(), 30.0);
    // The range covers 15 frames at 30 frames a second.
    EXPECT_DOUBLE_EQ(timeline->getAnimationDuration("showAnimation"), 0.5);
}

// The expected state of s_anim a number of timeline frames after showAnimation was started.
struct FrameCase {
    int frame;
    Vec2 position;
    Vec2 scale;
    float rotation;
    int opacity;
    bool visible;
};

class TimelineFrameTest : public TimelineTest, public ::testing::WithParamInterface<FrameCase> {};

TEST_P(TimelineFrameTest, ValuesAtAFrame) {
    const FrameCase& c = GetParam();
    ASSERT_TRUE(timeline->play("showAnimation", false));
    // Frame 0 steps no Director frame at all, so that case checks what play() itself has applied.
    timelineFrames(c.frame);
    EXPECT_NEAR(timeline->getCurrentFrame(), std::min(c.frame, 15), 1e-6);  // held at the end
    EXPECT_NEAR(anim->getPositionX(), c.position.x, 1e-3);
    EXPECT_NEAR(anim->getPositionY(), c.position.y, 1e-3);
    EXPECT_NEAR(anim->getScaleX(), c.scale.x, 1e-4);
    EXPECT_NEAR(anim->getScaleY(), c.scale.y, 1e-4);
    EXPECT_NEAR(anim->getRotation(), c.rotation, 1e-3);
    EXPECT_EQ(anim->getOpacity(), c.opacity);
    EXPECT_EQ(anim->isVisible(), c.visible);
}

// Position, scale and opacity reach their end at frame 10, rotation at frame 15 with 6 degrees a
// frame. Frame 4 gives x = 40, scale x = 0.5 + 0.4 = 0.9, and opacity 0.4 × 255 = 102. At frame 5
// the opacity 127.5 is rounded to 128. Visibility is not blended: it is still off at frame 4 and
// switches at 5. Frame 40 lies past the end and keeps the values of frame 15.
INSTANTIATE_TEST_SUITE_P(ShowAnimation, TimelineFrameTest,
                         ::testing::Values(FrameCase{0, {0, 0}, {0.5f, 0.5f}, 0, 0, false},
                                           FrameCase{4, {40, 20}, {0.9f, 0.7f}, 24, 102, false},
                                           FrameCase{5, {50, 25}, {1.0f, 0.75f}, 30, 128, true},
                                           FrameCase{10, {100, 50}, {1.5f, 1.0f}, 60, 255, true},
                                           FrameCase{12, {100, 50}, {1.5f, 1.0f}, 72, 255, true},
                                           FrameCase{15, {100, 50}, {1.5f, 1.0f}, 90, 255, true},
                                           FrameCase{40, {100, 50}, {1.5f, 1.0f}, 90, 255, true}));

TEST_F(TimelineTest, PlayOnceCallsTheLastFrameCallbackOnceAtTheEnd) {
    ASSERT_TRUE(timeline->play("showAnimation", false));
    EXPECT_EQ(anim->getOpacity(), 0);  // the first frame shows at once
    EXPECT_TRUE(timeline->isPlaying());
    frames(29);  // 29/60 s: frame 14.5
    EXPECT_EQ(lastFrames, 0);
    EXPECT_TRUE(timeline->isPlaying());
    frame();  // 0.5 s: frame 15, the last
    EXPECT_EQ(lastFrames, 1);
    EXPECT_FALSE(timeline->isPlaying());
    // A second after the end the count must be unchanged: the callback belongs to reaching the
    // end, not to resting there.
    frames(60);
    EXPECT_EQ(lastFrames, 1);

    // The second animation starts where its range does.
    ASSERT_TRUE(timeline->play("hideAnimation", false));
    Node* text = root->getChildByName("i_bg")->getChildByName("txt_name");
    EXPECT_EQ(text->getOpacity(), 255);
    // Five frames in is frame 25, so the range of hideAnimation starts at 20. The text loses 20 a
    // frame: 255 - 5 × 20 = 155.
    timelineFrames(5);
    EXPECT_EQ(text->getOpacity(), 155);
    EXPECT_EQ(anim->getOpacity(), 128);
    EXPECT_FALSE(anim->isVisible());  // stepped off at frame 25
    timelineFrames(5);
    EXPECT_EQ(text->getOpacity(), 55);
    EXPECT_EQ(lastFrames, 2);
}

TEST_F(TimelineTest, LoopingWrapsAndCallsBackAtEveryWrap) {
    ASSERT_TRUE(timeline->play("showAnimation", true));
    EXPECT_TRUE(timeline->isLooping());
    timelineFrames(15);
    EXPECT_EQ(lastFrames, 1);
    EXPECT_TRUE(timeline->isPlaying());
    timelineFrames(5);
    EXPECT_NEAR(timeline->getCurrentFrame(), 5.0, 1e-6);
    EXPECT_NEAR(anim->getPositionX(), 50.0f, 1e-3);
    // Now 30 timeline frames have passed in all, two full rounds of 15, so the phase is back at 0
    // before the long step. One second is 30 more frames and must end at 0 again.
    timelineFrames(10);
    EXPECT_EQ(lastFrames, 2);
    backend_->stepFrame(1.0);  // one long frame: two wraps, the phase kept
    EXPECT_NEAR(timeline->getCurrentFrame(), 0.0, 1e-6);
    EXPECT_TRUE(timeline->isPlaying());
}

TEST_F(TimelineTest, PauseHoldsTheFrameAndResumeGoesOn) {
    ASSERT_TRUE(timeline->play("showAnimation", false));
    timelineFrames(3);
    timeline->pause();
    // A paused timeline does not count as playing; isPaused() tells it from a finished one.
    EXPECT_FALSE(timeline->isPlaying());
    EXPECT_TRUE(timeline->isPaused());
    frames(100);
    EXPECT_NEAR(anim->getPositionX(), 30.0f, 1e-3);
    EXPECT_EQ(lastFrames, 0);
    timeline->resume();
    EXPECT_TRUE(timeline->isPlaying());
    // The 100 frames spent paused do not count: 3 + 2 = 5, so x is 50.
    timelineFrames(2);
    EXPECT_NEAR(anim->getPositionX(), 50.0f, 1e-3);
    timelineFrames(10);
    EXPECT_EQ(lastFrames, 1);
}

TEST_F(TimelineTest, UnknownAnimationIsRefusedWithALogLine) {
    ASSERT_TRUE(timeline->play("showAnimation", false));
    timelineFrames(3);
    // A refused play() must not disturb the animation in progress, so a wrong name costs a log
    // line and a false result only.
    EXPECT_FALSE(timeline->play("spinAnimation", false));
    ASSERT_EQ(logs().lines().size(), 1u);
    EXPECT_NE(logs().lines()[0].find("\"spinAnimation\""), std::string::npos);
    EXPECT_TRUE(timeline->isPlaying());  // unchanged
    EXPECT_EQ(timeline->getCurrentAnimation(), "showAnimation");
}

TEST_F(TimelineTest, GotoFrameAndPauseShowsThatFrame) {
    // Needs no play() before it, and the values are on the node as soon as the call returns.
    timeline->gotoFrameAndPause(10);
    EXPECT_NEAR(anim->getPositionX(), 100.0f, 1e-3);
    EXPECT_FALSE(timeline->isPlaying());
}

TEST_F(TimelineTest, PausesWhileItsNodeIsOffTheSceneAndEndsWithIt) {
    ASSERT_TRUE(timeline->play("showAnimation", false));
    RefPtr<Node> keep(root);
    root->removeFromParentAndCleanup(false);  // off the scene, actions kept
    // Twice the length of the animation, yet no callback: time stands still for a timeline whose
    // node is off the scene.
    frames(60);
    EXPECT_EQ(lastFrames, 0);
    scene()->addChild(root);
    // The full half second is needed here, since nothing had elapsed before the node was taken
    // off.
    frames(30);
    EXPECT_EQ(lastFrames, 1);

    RefPtr<Timeline> held(timeline);
    timeline->play("showAnimation", false);
    root->removeFromParent();  // with cleanup: the timeline is stopped
    EXPECT_FALSE(timeline->isRunning());
    keep.reset();  // the tree is destroyed; the timeline outlives it harmlessly
    frames(60);
    EXPECT_EQ(lastFrames, 1);
}

TEST_F(TimelineTest, CallbackMayDestroyTheTree) {
    // Replaces the fixture's callback. It removes the tree, and with it the timeline, while that
    // timeline is still making the call. After this, root and timeline must not be used.
    timeline->setLastFrameCallback([this] {
        ++lastFrames;
        root->removeFromParent();
    });
    ASSERT_TRUE(timeline->play("showAnimation", false));
    frames(30);
    EXPECT_EQ(lastFrames, 1);
    EXPECT_EQ(scene()->getChildrenCount(), 0u);
    // A few more frames, to show that nothing scheduled still reaches for the removed tree.
    frames(5);
}

TEST_F(TimelineTest, PlayBeforeRunningStartsWhenRun) {
    Node* other = LayoutLoader::createNode("csbFile/AllKinds.csb");
    Timeline* t = LayoutLoader::createTimeline("csbFile/AllKinds.csb");
    ASSERT_TRUE(t->play("showAnimation", false));
    scene()->addChild(other);
    // The animation asked for earlier takes effect here: its first frame is applied at once,
    // before any Director frame has passed.
    other->runAction(t);
    Node* a = other->getChildByName("s_anim");
    EXPECT_EQ(a->getOpacity(), 0);
    frames(10);  // frame 5
    EXPECT_EQ(a->getOpacity(), 128);
}

}  // namespace
}  // namespace engine::test
