// The ready-go overlay: the 3.3 s run, the wait on a condition polled off
// the main thread, and that the polling thread never outlives its use: it
// ends when the overlay hides or goes, and a task it queued does nothing
// once the overlay is gone.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

#include "MatchFixture.h"
#include "engine/core/MainThread.h"
#include "engine/core/RefPtr.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "match/ReadyGameLayer.h"

namespace {

using namespace std::chrono_literals;

/// Bounded wait for something another thread makes true (real time).
template <typename Predicate>
bool eventually(Predicate predicate) {
    for (int i = 0; i < 3000; ++i) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(1ms);
    }
    return predicate();
}

class ReadyGameLayerTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        scene = engine::Scene::create();
        run(scene);
        layer = engine::RefPtr<ReadyGameLayer>(ReadyGameLayer::create());
        ASSERT_TRUE(layer);
        layer->setVisible(false);
        scene->addChild(layer.get(), 99);
    }
    void TearDown() override {
        layer.reset();
        if (scene != nullptr) {
            scene->removeAllChildren();
        }
        EXPECT_TRUE(eventually([] { return ReadyGameLayer::runningPollThreads() == 0; }));
        MatchFixture::TearDown();
    }
    std::string signPicture() const {
        engine::Texture* t = layer->getSign()->getTexture();
        return t != nullptr ? t->getKey() : "";
    }

    engine::Scene* scene = nullptr;
    engine::RefPtr<ReadyGameLayer> layer;
    int done = 0;
};

TEST_F(ReadyGameLayerTest, WithoutConditionDoneFiresAfterThreePointThreeSeconds) {
    layer->setVisible(true);
    layer->startAniamtion(nullptr, [this] {
        ++done;
        EXPECT_FALSE(layer->isVisible());  // hidden and reset before done
    });
    advance(0.8);
    EXPECT_FLOAT_EQ(layer->getProgressBar()->getPercentage(), 80.0f);
    advance(0.5);
    EXPECT_FLOAT_EQ(layer->getProgressBar()->getPercentage(), 100.0f);
    EXPECT_FALSE(layer->getProgressBar()->isVisible());
    advance(1.0);
    EXPECT_EQ(signPicture(), "images/rggl_sign_go.png");  // after ready, before go ends
    advance(1.0 - 1.0 / 60.0);
    EXPECT_EQ(done, 0);
    frame();  // 3.3 s
    EXPECT_EQ(done, 1);

    // The state after a full run.
    EXPECT_FLOAT_EQ(layer->getProgressBar()->getPercentage(), 0.0f);
    EXPECT_FALSE(layer->getProgressBar()->isVisible());
    EXPECT_FALSE(layer->getProgressBackground()->isVisible());
    EXPECT_FALSE(layer->getProgressCaption()->isVisible());
    EXPECT_FALSE(layer->getSign()->isVisible());
    EXPECT_EQ(signPicture(), "images/rggl_sign_ready.png");
    EXPECT_FALSE(layer->isShownForPolling());
    advance(1.0);
    EXPECT_EQ(done, 1);
}

TEST_F(ReadyGameLayerTest, TheSignsStandOnTheirOwnAndTheNextRunShowsThePanelAgain) {
    for (int run = 0; run < 2; ++run) {
        layer->setVisible(true);
        layer->startAniamtion(nullptr, [this] { ++done; });
        advance(1.3);  // the bar is full
        EXPECT_TRUE(layer->getPanel()->isVisible()) << "run " << run;
        EXPECT_TRUE(layer->getTip()->isVisible()) << "run " << run;
        EXPECT_EQ(layer->getPanel()->getOpacity(), 255) << "run " << run;
        advance(0.15);  // half way: fading with the sign's fade-in
        EXPECT_GT(layer->getPanel()->getOpacity(), 60) << "run " << run;
        EXPECT_LT(layer->getPanel()->getOpacity(), 200) << "run " << run;
        advance(0.15 + 1.0 / 60.0);
        // The sign shows; nothing of the panel is left around it.
        EXPECT_TRUE(layer->getSign()->isVisible()) << "run " << run;
        EXPECT_FALSE(layer->getPanel()->isVisible()) << "run " << run;
        EXPECT_FALSE(layer->getTip()->isVisible()) << "run " << run;
        EXPECT_FALSE(layer->getProgressBackground()->isVisible()) << "run " << run;
        advance(2.0);
        EXPECT_EQ(done, run + 1);
    }
    // Shown again for a run that starts before the last one ended, too.
    layer->setVisible(true);
    layer->startAniamtion(nullptr, [this] { ++done; });
    advance(1.45);
    layer->startAniamtion([] {}, nullptr, [this] { ++done; });
    EXPECT_TRUE(layer->getPanel()->isVisible());
    EXPECT_EQ(layer->getPanel()->getOpacity(), 255);
    EXPECT_EQ(layer->getTip()->getOpacity(), 255);
}

TEST_F(ReadyGameLayerTest, DoneMayStartTheNextRunAtOnce) {
    layer->setVisible(true);
    layer->startAniamtion(nullptr, [this] {
        if (++done == 1) {
            layer->setVisible(true);
            layer->startAniamtion(nullptr, [this] { ++done; });
        }
    });
    advance(3.3);
    EXPECT_EQ(done, 1);
    EXPECT_TRUE(layer->isVisible());
    // The second run's sign fades in from transparent.
    advance(0.8 + 0.5 + 1.0 / 60.0);
    EXPECT_LT(layer->getSign()->getOpacity(), 30);
    advance(3.3 - 0.8 - 0.5 - 1.0 / 60.0);
    EXPECT_EQ(done, 2);
}

TEST_F(ReadyGameLayerTest, ShowingTwiceKeepsTheFirstTip) {
    layer->setVisible(true);
    engine::Texture* tip = layer->getTip()->getTexture();
    ASSERT_NE(tip, nullptr);
    const std::string key = tip->getKey();
    EXPECT_TRUE(key == "images/rggl_ss_txt_1.png" || key == "images/rggl_ss_txt_2.png" ||
                key == "images/rggl_ss_txt_3.png")
        << key;
    logs.clear();
    layer->setVisible(true);
    EXPECT_EQ(layer->getTip()->getTexture(), tip);
    EXPECT_FALSE(logs.contains("index = "));
}

TEST_F(ReadyGameLayerTest, ThreeArgumentFormStopsTheRunningBarTwoArgumentFormDoesNot) {
    layer->setVisible(true);
    int firstDone = 0;
    layer->startAniamtion(nullptr, [&] { ++firstDone; });
    advance(0.4);
    const float at = layer->getProgressBar()->getPercentage();
    EXPECT_NEAR(at, 40.0f, 0.5f);
    int progressDone = 0;
    layer->startAniamtion([&] { ++progressDone; }, nullptr, [this] { ++done; });
    advance(0.8);
    EXPECT_EQ(progressDone, 1);
    advance(2.5);
    EXPECT_EQ(firstDone, 0);  // the first run was stopped
    EXPECT_EQ(done, 1);

    // The two-argument form leaves a running bar alone: both runs end.
    layer->setVisible(true);
    int a = 0;
    int b = 0;
    layer->startAniamtion(nullptr, [&] { ++a; });
    advance(0.4);
    layer->startAniamtion(nullptr, [&] { ++b; });
    advance(4.0);
    // The first bar's call at 80 % completes with the pending callback, the
    // latest one, and stops the second bar.
    EXPECT_EQ(a, 0);
    EXPECT_EQ(b, 1);
}

TEST_F(ReadyGameLayerTest, ConditionAlreadyTrueHoldsAtEightyThenCompletes) {
    layer->setVisible(true);
    std::atomic<int> calls{0};
    bool progressDoneBeforeCondition = false;
    int progressDone = 0;
    layer->startAniamtion(
        [&] {
            ++progressDone;
            progressDoneBeforeCondition = calls.load() == 0;
        },
        [&] {
            ++calls;
            return true;
        },
        [this] { ++done; });
    advance(0.8);
    EXPECT_EQ(progressDone, 1);
    EXPECT_TRUE(progressDoneBeforeCondition);
    EXPECT_FLOAT_EQ(layer->getProgressBar()->getPercentage(), 80.0f);
    // The thread calls the condition once and queues the completion.
    ASSERT_TRUE(eventually([] { return engine::MainThreadQueue::instance().pendingCount() > 0; }));
    EXPECT_TRUE(eventually([] { return ReadyGameLayer::runningPollThreads() == 0; }));
    EXPECT_EQ(calls.load(), 1);  // never called again after true
    frame();                     // the queued task starts the completion
    advance(2.5);
    EXPECT_EQ(done, 1);
}

TEST_F(ReadyGameLayerTest, WaitsForTheConditionWithoutSpinning) {
    layer->setVisible(true);
    std::atomic<bool> ready{false};
    std::atomic<int> calls{0};
    layer->startAniamtion(
        [&] {
            ++calls;
            return ready.load();
        },
        [this] { ++done; });
    advance(0.8);
    ASSERT_TRUE(eventually([&] { return calls.load() > 0; }));
    std::this_thread::sleep_for(100ms);
    // A check every few milliseconds, not millions: the poll sleeps between
    // checks (a condition variable with a time-out).
    EXPECT_LT(calls.load(), 100);
    advance(2.0);
    EXPECT_EQ(done, 0);  // still holding at 80 %
    EXPECT_FLOAT_EQ(layer->getProgressBar()->getPercentage(), 80.0f);
    ready = true;
    ASSERT_TRUE(eventually([] { return engine::MainThreadQueue::instance().pendingCount() > 0; }));
    frame();
    advance(2.5);
    EXPECT_EQ(done, 1);
}

TEST_F(ReadyGameLayerTest, HidingWhilePollingEndsThePollAndDoneNeverFires) {
    layer->setVisible(true);
    std::atomic<int> calls{0};
    layer->startAniamtion(
        [&] {
            ++calls;
            return false;
        },
        [this] { ++done; });
    advance(0.8);
    ASSERT_TRUE(eventually([&] { return calls.load() > 0; }));
    layer->setVisible(false);
    EXPECT_TRUE(eventually([] { return ReadyGameLayer::runningPollThreads() == 0; }));
    // A later showing does not revive the old poll.
    layer->setVisible(true);
    const int after = calls.load();
    std::this_thread::sleep_for(20ms);
    EXPECT_EQ(calls.load(), after);
    advance(3.0);
    EXPECT_EQ(done, 0);
}

TEST_F(ReadyGameLayerTest, DestroyedWhilePollingTheThreadEndsAndTouchesNothing) {
    layer->setVisible(true);
    std::atomic<bool> ready{false};
    std::atomic<int> calls{0};
    layer->startAniamtion(
        [&] {
            ++calls;
            return ready.load();
        },
        [this] { ++done; });
    advance(0.8);
    ASSERT_TRUE(eventually([&] { return calls.load() > 0; }));
    scene->removeChild(layer.get());
    layer.reset();  // the last reference: the overlay is destroyed here
    EXPECT_TRUE(logs.contains("~ReadyGameLayer"));
    ready = true;
    EXPECT_TRUE(eventually([] { return ReadyGameLayer::runningPollThreads() == 0; }));
    advance(3.0);
    EXPECT_EQ(done, 0);
}

TEST_F(ReadyGameLayerTest, TaskQueuedBeforeDestructionDoesNothing) {
    layer->setVisible(true);
    layer->startAniamtion([] { return true; }, [this] { ++done; });
    advance(0.8);
    ASSERT_TRUE(eventually([] { return engine::MainThreadQueue::instance().pendingCount() > 0; }));
    scene->removeChild(layer.get());
    layer.reset();
    frame();  // runs the queued task against the destroyed overlay's state
    advance(3.0);
    EXPECT_EQ(done, 0);
}

TEST_F(ReadyGameLayerTest, BareBarRun) {
    int start = 0;
    int end = 0;
    layer->startProgressAnimation([&] { ++start; }, [&] { ++end; });
    EXPECT_EQ(start, 1);
    EXPECT_FALSE(layer->isVisible());  // it shows nothing by itself
    advance(0.8);
    EXPECT_EQ(end, 1);
    EXPECT_FLOAT_EQ(layer->getProgressBar()->getPercentage(), 80.0f);
}

}  // namespace
