/*
 * Drives the Director frame by frame on the fixture's manual clock and checks what one frame does
 * and in which order. Scenes, timers, stages and queued work write into vectors or counters owned
 * by the test, and the expectations read those after each stepFrame or advance. Scene changes,
 * stage edits and the deaths of autoreleased objects show up at frame borders, so a check made
 * before the next step sees the old state.
 */
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "CoreFixture.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/MainThread.h"

namespace {

using mivo::test::CoreFixture;

// A scene that writes its life into a shared journal.
class JournalScene : public engine::Scene {
  public:
    // Hands the new scene to the autorelease pool together with the result of init(), so the
    // caller gets a pointer it does not own. Something must retain the scene before the pool
    // drains at the end of a frame.
    static JournalScene* create(std::vector<std::string>* journal, const std::string& name) {
        auto* s = new JournalScene(journal, name);
        return engine::autoreleased(s, s->init());
    }
    // The base class enters first and exits last, so both journal lines are written while the
    // scene is still entered.
    void onEnter() override {
        engine::Scene::onEnter();
        journal_->push_back(name_ + " enter");
    }
    void onExit() override {
        journal_->push_back(name_ + " exit");
        engine::Scene::onExit();
    }

  private:
    JournalScene(std::vector<std::string>* journal, std::string name)
        : journal_(journal), name_(std::move(name)) {}
    // Writes through journal_ during destruction, so the vector has to outlive the last reference
    // to the scene, not just its time on screen.
    ~JournalScene() override { journal_->push_back(name_ + " destroyed"); }
    // Not owned; shared by the scenes of one test, which puts their lines in one common order.
    std::vector<std::string>* journal_;
    std::string name_;
};

class DirectorTest : public CoreFixture {
  protected:
    // Outlives the scenes: the fixture's TearDown destroys the last one.
    std::vector<std::string> journal;
};

TEST_F(DirectorTest, ReplacementTakesEffectAtTheNextFrameAndFreesTheOldScene) {
    director().replaceScene(JournalScene::create(&journal, "A"));
    // replaceScene only notes the next scene; onEnter waits for the next frame.
    EXPECT_TRUE(journal.empty());
    director().stepFrame(1.0 / 60);
    EXPECT_EQ(journal, (std::vector<std::string>{"A enter"}));

    director().replaceScene(JournalScene::create(&journal, "B"));
    // The pool has drained since A was created, so a single reference is left. Dropping it at the
    // swap is what puts "A destroyed" right after "A exit".
    EXPECT_EQ(director().getRunningScene()->getReferenceCount(), 1u);
    EXPECT_EQ(journal.size(), 1u);  // A still runs for the rest of this frame
    director().stepFrame(1.0 / 60);
    // The old scene is gone before the new one enters, so the two are never entered together.
    EXPECT_EQ(journal, (std::vector<std::string>{"A enter", "A exit", "A destroyed", "B enter"}));
}

TEST_F(DirectorTest, AnOldSceneHeldElsewhereOutlivesTheReplacement) {
    director().replaceScene(JournalScene::create(&journal, "A"));
    director().stepFrame(0);
    // A second reference, which keeps A alive past the swap.
    engine::RefPtr<engine::Scene> keep(director().getRunningScene());
    director().replaceScene(JournalScene::create(&journal, "B"));
    director().stepFrame(0);
    EXPECT_EQ(journal.back(), "B enter");
    // With the swap done this is the last reference, so A dies at once, without waiting for a
    // frame.
    keep = nullptr;
    EXPECT_EQ(journal.back(), "A destroyed");
}

TEST_F(DirectorTest, FrameOrderIsQueueThenTimersThenStagesThenPool) {
    std::vector<std::string> order;
    // Reports the pool's drain: nothing else holds the object, so its destructor runs when the
    // pool lets go.
    struct Probe : engine::Ref {
        explicit Probe(std::vector<std::string>* o) : o_(o) {}
        ~Probe() override { o_->push_back("drain"); }
        std::vector<std::string>* o_;
    };
    // The stage is added first and the work queued last, the reverse of the expected order, so the
    // result comes from the frame and not from the order of these calls.
    int stage = director().addFrameStage([&](float) { order.push_back("stage"); });
    scene->scheduleOnce(
        "t", [&](float) { order.push_back("timer"); }, 0.0f);
    engine::runOnMainThread([&] {
        order.push_back("queued");
        (new Probe(&order))->autorelease();
    });
    director().stepFrame(1.0 / 60);
    director().removeFrameStage(stage);
    EXPECT_EQ(order, (std::vector<std::string>{"queued", "timer", "stage", "drain"}));
}

TEST_F(DirectorTest, AStageMayAddAndRemoveStagesItselfIncluded) {
    std::vector<std::string> order;
    int second = 0;
    int first = 0;
    // The lambda captures first by reference: the id is assigned after addFrameStage returns, and
    // the stage reads it only when a frame runs it.
    first = director().addFrameStage([&](float) {
        order.push_back("first");
        director().removeFrameStage(first);
        second = director().addFrameStage([&](float) { order.push_back("second"); });
    });
    director().stepFrame(0);
    EXPECT_EQ(order, (std::vector<std::string>{"first"}));  // added ones wait a frame
    director().stepFrame(0);
    EXPECT_EQ(order, (std::vector<std::string>{"first", "second"}));
    director().removeFrameStage(second);
    director().stepFrame(0);
    EXPECT_EQ(order.size(), 2u);
}

TEST_F(DirectorTest, StoppedLoopRunsNothingAndRestartsWithZeroDelta) {
    int ticks = 0;
    // With an interval of 1 s, the 0.5 s advanced before the stop leaves the timer half way; the
    // 100 s while stopped must add nothing.
    scene->schedule(
        "t", [&](float) { ++ticks; }, 1.0f);
    director().advance(0.5);
    director().stopAnimation();
    director().advance(100.0);
    EXPECT_EQ(ticks, 0);
    int queued = 0;
    // Queued work is kept through the stop, not dropped: it runs in the first frame after the
    // restart.
    engine::runOnMainThread([&] { ++queued; });
    director().stepFrame(0.1);
    EXPECT_EQ(queued, 0);  // nothing runs while stopped

    director().startAnimation();
    director().stepFrame(30.0);  // the first frame after a restart sees 0
    EXPECT_EQ(director().getDeltaTime(), 0.0f);
    EXPECT_EQ(queued, 1);
    EXPECT_EQ(ticks, 0);
    director().advance(0.5);
    EXPECT_EQ(ticks, 1);  // 0.5 s before the stop + 0.5 s after
}

// A stay in the background is waited out by a stopped stage: it runs on
// every stopped mainLoop (and only then), may start the loop again, and the
// frame that follows sees no time of the stay.
TEST_F(DirectorTest, StoppedStagesRunOnlyWhileStoppedAndMayRestartTheLoop) {
    int frames = 0;
    int stopped = 0;
    const int frameStage = director().addFrameStage([&](float) { ++frames; });
    const int stoppedStage = director().addStoppedStage([&] {
        if (++stopped == 3) {
            director().startAnimation();
        }
    });
    director().stepFrame(0.1);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(stopped, 0);

    director().stopAnimation();
    director().stepFrame(5.0);
    director().stepFrame(5.0);
    EXPECT_EQ(frames, 1);
    EXPECT_EQ(stopped, 2);
    director().stepFrame(5.0);  // the third starts the loop again
    EXPECT_TRUE(director().isAnimating());
    // The loop was restarted during the previous step, so this is its first frame: the frame stage
    // runs, but the 0.5 s is not counted.
    director().stepFrame(0.5);
    EXPECT_EQ(director().getDeltaTime(), 0.0f);
    EXPECT_EQ(frames, 2);
    EXPECT_EQ(stopped, 3);

    // Stopped stages are removed by the same call as frame stages, using the id addStoppedStage
    // returned.
    director().removeFrameStage(stoppedStage);
    director().stopAnimation();
    director().stepFrame(1.0);
    EXPECT_EQ(stopped, 3);
    director().removeFrameStage(frameStage);
}

TEST_F(DirectorTest, TimeScaleMultipliesTheDelta) {
    director().setTimeScale(4.0);
    int ticks = 0;
    scene->schedule(
        "t", [&](float) { ++ticks; }, 1.0f);
    // 1 s on the clock times 4 gives 4 s of scene time, so a timer of 1 s fires four times.
    director().advance(1.0);
    EXPECT_EQ(ticks, 4);
}

TEST_F(DirectorTest, AdvanceSteps60FramesPerSecondAndEndsExactly) {
    auto before = director().getFrameCount();
    director().advance(3.3);
    // 3.3 s at 60 frames per second is 198 frames.
    EXPECT_EQ(director().getFrameCount() - before, 198u);
    EXPECT_NEAR(clock.now(), 3.3, 1e-9);
}

// A window size with the part of the 720x1280 design that stays visible in it; visible and origin
// are in design units.
struct PolicyCase {
    engine::Size frame;
    engine::Size visible;
    engine::Vec2 origin;
};

TEST_F(DirectorTest, NoBorderPolicyCoversTheFrameAndCutsTheOverflow) {
    // The larger of the two scales is used. For 800x1280 that is 800/720 = 1.111, so 1280/1.111 =
    // 1152 units of height show and (1280 - 1152)/2 = 64 are cut at each end. For 600x1280 it is
    // 1, leaving 600 units of width and 60 cut on each side.
    const PolicyCase cases[] = {
        {{720, 1280}, {720, 1280}, {0, 0}},
        {{450, 800}, {720, 1280}, {0, 0}},
        {{800, 1280}, {720, 1152}, {0, 64}},  // wider: top and bottom cut
        {{600, 1280}, {600, 1280}, {60, 0}},  // narrower: sides cut
    };
    for (const auto& c : cases) {
        director().setFrameSize(c.frame);
        director().setDesignResolutionSize(720, 1280, engine::ResolutionPolicy::NoBorder);
        EXPECT_NEAR(director().getVisibleSize().width, c.visible.width, 0.01);
        EXPECT_NEAR(director().getVisibleSize().height, c.visible.height, 0.01);
        EXPECT_NEAR(director().getVisibleOrigin().x, c.origin.x, 0.01);
        EXPECT_NEAR(director().getVisibleOrigin().y, c.origin.y, 0.01);
    }
}

TEST_F(DirectorTest, FramePointsMapToDesignCoordinates) {
    director().setFrameSize({450, 800});
    director().setDesignResolutionSize(720, 1280, engine::ResolutionPolicy::NoBorder);
    // Frame points count y downwards from the top, design points upwards from the bottom, so the
    // frame's (0, 0) lands at y = 1280. The scale is 450/720 = 0.625, which takes the centre to
    // 225/0.625 = 360 and 400/0.625 = 640.
    engine::Vec2 topLeft = director().convertFrameToDesign({0, 0});
    engine::Vec2 centre = director().convertFrameToDesign({225, 400});
    EXPECT_NEAR(topLeft.x, 0, 0.01);
    EXPECT_NEAR(topLeft.y, 1280, 0.01);
    EXPECT_NEAR(centre.x, 360, 0.01);
    EXPECT_NEAR(centre.y, 640, 0.01);
}

TEST_F(DirectorTest, AutoreleasedObjectsDieAtTheEndOfTheFrame) {
    int deaths = 0;
    struct Probe : engine::Ref {
        explicit Probe(int* d) : d_(d) {}
        ~Probe() override { ++*d_; }
        int* d_;
    };
    // Created inside the frame, so the drain that frees it is that same frame's.
    engine::runOnMainThread([&] { (new Probe(&deaths))->autorelease(); });
    director().stepFrame(0);
    EXPECT_EQ(deaths, 1);
    EXPECT_EQ(engine::AutoreleasePool::instance().size(), 0u);
}

}  // namespace
