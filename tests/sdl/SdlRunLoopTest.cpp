// The real desktop run loop (runApplication): window lifecycle events pushed
// into SDL's queue reach the Application's hooks and stop / restart the
// Director's loop; quitting, closing the window and Director::end() end it
// with exit code 0. The test application drives the loop from a frame stage
// on a manual clock, so frames are exact and nothing waits on real time
// beyond the few milliseconds a restore is delayed (to have the loop really
// wait in the background).

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "SdlEvents.h"
#include "engine/backend/sdl/SdlApplication.h"
#include "engine/base/Director.h"
#include "engine/core/Clock.h"

namespace {

using namespace engine;

constexpr double kFrame = 1.0 / 60.0;
constexpr unsigned long long kFrameLimit = 300;  // a broken loop still ends

// One frame as the frame stage saw it. Frames count from 1, so seen[i] holds frame i + 1.
struct FrameSeen {
    int frame = 0;
    float dt = 0.0f;
    double schedulerTime = 0.0;
};

/// Runs frames on its own manual clock; `onFrame` scripts each frame.
class ScriptedApp : public Application {
  public:
    ScriptedApp() = default;
    ScriptedApp(const ScriptedApp&) = delete;
    ScriptedApp& operator=(const ScriptedApp&) = delete;
    // Frame stages outlive Director::reset(); this one must not outlive us.
    ~ScriptedApp() override { Director::getInstance().removeFrameStage(stage_); }

    bool applicationDidFinishLaunching() override {
        if (!createRenderView("sdl events")) {
            return false;
        }
        Director& director = Director::getInstance();
        director.setDesignResolutionSize(720, 1280, ResolutionPolicy::NoBorder);
        // From here on time moves only where this class adds to clock_: 1/60 s in each frame and
        // 30 s in the background hook.
        director.setClock(&clock_);
        director.setAnimationInterval(0.001);  // the loop's pacing barely sleeps
        director.getScheduler().schedule(
            this, "tick", [this](float) { ++ticks; }, 0.1f);
        // The order matters: the frame is counted and recorded first, then the clock moves on, so
        // the step added here shows up as the next frame's delta. The script runs last and may
        // push events or end the loop with this frame already in the counts.
        stage_ = director.addFrameStage([this](float dt) {
            ++frames;
            Director& d = Director::getInstance();
            seen.push_back({frames, dt, d.getScheduler().time()});
            clock_.add(kFrame);
            if (onFrame) {
                onFrame(frames);
            }
        });
        return true;
    }
    void applicationDidEnterBackground() override {
        calls.push_back("background");
        framesAtBackground = frames;
        ticksAtBackground = ticks;
        animatingInBackground = Director::getInstance().isAnimating();
        clock_.add(30.0);  // a long time away: no frame may see it
        if (onBackground) {
            onBackground();
        }
    }
    // The counts are taken before the loop is restarted, so they show what ran while the
    // application was away.
    void applicationWillEnterForeground() override {
        calls.push_back("foreground");
        framesAtForeground = frames;
        ticksAtForeground = ticks;
        if (restartsLoop) {
            Director::getInstance().startAnimation();
        }
    }

    std::function<void(int frame)> onFrame;
    std::function<void()> onBackground;
    // When false, the hook leaves the loop alone, and the test then checks that it resumes all the
    // same.
    bool restartsLoop = true;
    std::vector<std::string> calls;
    std::vector<FrameSeen> seen;
    int frames = 0;
    int ticks = 0;
    // -1 means the hook has not run; the lifecycle test waits for framesAtForeground to reach 0 or
    // more.
    int framesAtBackground = -1;
    int framesAtForeground = -1;
    int ticksAtBackground = -1;
    int ticksAtForeground = -1;
    // Starts as true so that a background hook that never ran fails the check for false.
    bool animatingInBackground = true;

  private:
    ManualClock clock_;
    int stage_ = 0;
};

// A hidden window without vsync keeps the run quick, and maxFrames bounds a run whose end request
// gets lost.
sdl::RunOptions quickOptions(bool backgroundOnFocusLoss = false) {
    sdl::RunOptions options;
    options.window.hidden = true;
    options.window.vsync = false;
    options.window.backgroundOnFocusLoss = backgroundOnFocusLoss;
    options.maxFrames = kFrameLimit;
    return options;
}

// One way of leaving and coming back: `leave` is pushed from a frame, `comeBack` from the timer
// once the background hook has run.
struct LifecycleCase {
    const char* name;
    bool backgroundOnFocusLoss;
    Uint8 leave;
    Uint8 comeBack;
    bool appRestartsLoop;
};

class SdlLifecycleTest : public ::testing::TestWithParam<LifecycleCase> {};

// Frame 20 pushes the leaving event and the background hook arms the 20 ms timer for the return.
// Frame 21 is the first to see the foreground hook's count and sets the end to 21 + 10 = 31, which
// is the frame total expected below.
TEST_P(SdlLifecycleTest, BackgroundStopsTheLoopAndForegroundRestartsItWithAZeroDelta) {
    const LifecycleCase& c = GetParam();
    ScriptedApp app;
    app.restartsLoop = c.appRestartsLoop;
    int endAt = 0;
    app.onFrame = [&](int frame) {
        if (frame == 20) {
            sdltest::pushWindowEvent(c.leave);
        }
        // The check for 0 sets the end once; without it the end would stay 10 frames ahead and
        // only the frame limit would stop the run. Until it is set, 0 matches no frame, as they
        // count from 1.
        if (endAt == 0 && app.framesAtForeground >= 0) {
            endAt = frame + 10;
        }
        if (frame == endAt) {
            Director::getInstance().end();
        }
    };
    app.onBackground = [&] { sdltest::pushWindowEventLater(c.comeBack, 20); };

    EXPECT_EQ(sdl::runApplication(app, quickOptions(c.backgroundOnFocusLoss)), 0);

    ASSERT_EQ(app.calls, (std::vector<std::string>{"background", "foreground"}));
    EXPECT_FALSE(app.animatingInBackground) << "the loop stops before the hook";
    EXPECT_EQ(app.framesAtBackground, 20);
    EXPECT_EQ(app.framesAtForeground, 20) << "no frame ran in the background";
    EXPECT_EQ(app.ticksAtForeground, app.ticksAtBackground) << "no timer fired";
    // Stops the test before the indexing below, which reads up to seen[21], frame 22.
    ASSERT_GE(app.seen.size(), 22u);
    // Frame 21 is the first after the restore: it sees none of the 30 s away.
    EXPECT_EQ(app.seen[20].dt, 0.0f);
    // Frame 20 moved the clock by 1/60 s after recording its time, so this step is dropped along
    // with the 30 s. Frame 22 is back to a normal delta.
    EXPECT_DOUBLE_EQ(app.seen[20].schedulerTime, app.seen[19].schedulerTime);
    EXPECT_NEAR(app.seen[21].dt, kFrame, 1e-6);
    // Frames 22 to 31 add 10 × 1/60 s, about 0.167 s: enough for one 0.1 s interval, while a
    // second would need more than 0.033 s carried over from before.
    EXPECT_EQ(app.ticks, app.ticksAtBackground + 1) << "one tick in the 10 frames after";
    EXPECT_EQ(app.frames, 31);
}

// The focus case sets backgroundOnFocusLoss, without which losing the focus does not count as
// leaving.
INSTANTIATE_TEST_SUITE_P(
    Events, SdlLifecycleTest,
    ::testing::Values(LifecycleCase{"MinimiseRestore", false, SDL_WINDOWEVENT_MINIMIZED,
                                    SDL_WINDOWEVENT_RESTORED, true},
                      LifecycleCase{"RestoreWithoutTheAppRestarting", false,
                                    SDL_WINDOWEVENT_MINIMIZED, SDL_WINDOWEVENT_RESTORED, false},
                      LifecycleCase{"FocusWhenAsked", true, SDL_WINDOWEVENT_FOCUS_LOST,
                                    SDL_WINDOWEVENT_FOCUS_GAINED, true}),
    [](const ::testing::TestParamInfo<LifecycleCase>& info) { return info.param.name; });

// Reaching frame 10 by itself shows that the loop went on after the event of frame 5; the empty
// call list shows that neither hook ran.
TEST(SdlRunLoopTest, FocusLossIsNoBackgroundUnlessAsked) {
    ScriptedApp app;
    app.onFrame = [](int frame) {
        if (frame == 5) {
            sdltest::pushWindowEvent(SDL_WINDOWEVENT_FOCUS_LOST);
        }
        if (frame == 10) {
            Director::getInstance().end();
        }
    };
    EXPECT_EQ(sdl::runApplication(app, quickOptions(false)), 0);
    EXPECT_TRUE(app.calls.empty());
    EXPECT_EQ(app.frames, 10);
}

// A way to end the run, called from within frame 3 while the loop is running.
struct EndCase {
    const char* name;
    std::function<void()> end;
};

class SdlEndTest : public ::testing::TestWithParam<EndCase> {};

// Exactly 3 frames means that the asking frame is completed and no fourth one starts. The window
// and the Director's ending flag must be cleared too, since later tests in the same process use
// the same Director.
TEST_P(SdlEndTest, TheLoopEndsAfterTheFrameThatAskedWithExitCodeZero) {
    ScriptedApp app;
    app.onFrame = [&](int frame) {
        if (frame == 3) {
            GetParam().end();
        }
    };
    EXPECT_EQ(sdl::runApplication(app, quickOptions()), 0);
    EXPECT_EQ(app.frames, 3);
    EXPECT_EQ(sdl::currentWindow(), nullptr);
    EXPECT_FALSE(Director::getInstance().isEnding()) << "the next run starts afresh";
}

INSTANTIATE_TEST_SUITE_P(
    Events, SdlEndTest,
    ::testing::Values(EndCase{"Quit", [] { sdltest::pushQuit(); }},
                      EndCase{"WindowClose",
                              [] { sdltest::pushWindowEvent(SDL_WINDOWEVENT_CLOSE); }},
                      EndCase{"DirectorEnd", [] { Director::getInstance().end(); }}),
    [](const ::testing::TestParamInfo<EndCase>& info) { return info.param.name; });

// The close event comes from the timer 20 ms after the background hook, when no frames are running
// to notice it. The loop has to end from its wait, without calling the foreground hook or running
// a fourth frame.
TEST(SdlRunLoopTest, QuitWhileInTheBackgroundEndsTheLoop) {
    ScriptedApp app;
    app.onFrame = [](int frame) {
        if (frame == 3) {
            sdltest::pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
        }
    };
    app.onBackground = [] { sdltest::pushWindowEventLater(SDL_WINDOWEVENT_CLOSE, 20); };
    EXPECT_EQ(sdl::runApplication(app, quickOptions()), 0);
    EXPECT_EQ(app.calls, (std::vector<std::string>{"background"}));
    EXPECT_EQ(app.frames, 3);
}

}  // namespace
