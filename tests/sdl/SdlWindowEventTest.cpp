// The real SdlWindow's event pump: mouse and finger events pushed into SDL's
// queue reach a TouchListener as the engine's one touch, in design
// coordinates for the window's current size.

#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "SdlEvents.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Director.h"
#include "engine/core/RefPtr.h"

namespace {

using namespace engine;
using sdltest::pushFinger;
using sdltest::pushMouseButton;
using sdltest::pushMouseMotion;
using sdltest::pushWindowEvent;

struct Seen {
    std::string phase;
    Vec2 at;
};

class SdlWindowEventTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::getInstance().reset();
        sdl::SdlWindowOptions options;  // 450 × 800, as the game opens it
        options.hidden = true;
        options.vsync = false;
        window_ = sdl::SdlWindow::create(options);
        ASSERT_NE(window_, nullptr) << "no SDL window with a GL context here";
        window_->setLifecycleHandler([this](sdl::LifecycleEvent event) {
            lifecycle_.push_back(event == sdl::LifecycleEvent::EnterBackground ? "background"
                                                                               : "foreground");
        });
        Director& director = Director::getInstance();
        director.setDesignResolutionSize(720, 1280, ResolutionPolicy::NoBorder);
        window_->pollEvents();  // what the window's opening queued

        listener_ = RefPtr<TouchListener>(TouchListener::create());
        listener_->onTouchBegan = [this](const Touch& t) {
            record("began", t);
            return true;
        };
        listener_->onTouchMoved = [this](const Touch& t) { record("moved", t); };
        listener_->onTouchEnded = [this](const Touch& t) { record("ended", t); };
        listener_->onTouchCancelled = [this](const Touch& t) { record("cancelled", t); };
        director.getTouchDispatcher().addListenerWithFixedPriority(listener_.get(), -1);
    }

    void TearDown() override {
        Director::getInstance().getTouchDispatcher().removeAllListeners();
        window_.reset();
        Director::getInstance().reset();
    }

    void record(const char* phase, const Touch& t) { seen_.push_back({phase, t.getLocation()}); }

    void expectSeen(const std::vector<Seen>& expected) {
        ASSERT_EQ(seen_.size(), expected.size());
        for (std::size_t i = 0; i < expected.size(); ++i) {
            EXPECT_EQ(seen_[i].phase, expected[i].phase) << "event " << i;
            EXPECT_NEAR(seen_[i].at.x, expected[i].at.x, 0.01f) << "event " << i;
            EXPECT_NEAR(seen_[i].at.y, expected[i].at.y, 0.01f) << "event " << i;
        }
    }

    std::unique_ptr<sdl::SdlWindow> window_;
    RefPtr<TouchListener> listener_;
    std::vector<Seen> seen_;
    std::vector<std::string> lifecycle_;
};

TEST_F(SdlWindowEventTest, MouseDragIsOneTouchInDesignCoordinates) {
    ASSERT_EQ(Director::getInstance().getFrameSize().width, 450);
    ASSERT_EQ(Director::getInstance().getFrameSize().height, 800);
    pushMouseMotion(10, 10);  // no button held: nothing
    pushMouseButton(SDL_MOUSEBUTTONDOWN, 100, 100, 0, SDL_BUTTON_RIGHT);
    pushMouseButton(SDL_MOUSEBUTTONDOWN, 225, 400);
    pushMouseMotion(0, 0);
    pushMouseButton(SDL_MOUSEBUTTONUP, 100, 100, 0, SDL_BUTTON_RIGHT);
    pushMouseButton(SDL_MOUSEBUTTONUP, 450, 800);
    pushMouseMotion(20, 20);  // after the release: nothing
    EXPECT_TRUE(window_->pollEvents());
    // 450 × 800 is exactly 9:16: the scale is 0.625 on both axes, y flips.
    expectSeen({{"began", {360, 640}}, {"moved", {0, 1280}}, {"ended", {720, 0}}});
    EXPECT_FALSE(Director::getInstance().getTouchDispatcher().hasActiveTouch());
}

TEST_F(SdlWindowEventTest, AWiderWindowCutsTheDesignAreaTopAndBottom) {
    SDL_Window* sdlWindow = SDL_GL_GetCurrentWindow();
    ASSERT_NE(sdlWindow, nullptr);
    SDL_SetWindowSize(sdlWindow, 600, 800);
    window_->pollEvents();  // the size change reaches the Director
    Director& director = Director::getInstance();
    ASSERT_EQ(director.getFrameSize().width, 600);
    ASSERT_EQ(director.getFrameSize().height, 800);
    // Covering: scale 600/720 on both axes; 960 design units of height are
    // visible, centred (160 cut at the bottom and at the top).
    pushMouseButton(SDL_MOUSEBUTTONDOWN, 300, 400);
    pushMouseMotion(0, 0);
    pushMouseButton(SDL_MOUSEBUTTONUP, 600, 800);
    window_->pollEvents();
    expectSeen({{"began", {360, 640}}, {"moved", {0, 1120}}, {"ended", {720, 160}}});
}

TEST_F(SdlWindowEventTest, FirstFingerIsTheTouchAndOthersAreIgnored) {
    pushFinger(SDL_FINGERDOWN, 7, 0.5f, 0.5f);
    pushMouseButton(SDL_MOUSEBUTTONDOWN, 225, 400, SDL_TOUCH_MOUSEID);  // SDL's copy
    pushFinger(SDL_FINGERDOWN, 8, 0.1f, 0.1f);                          // second finger
    pushFinger(SDL_FINGERMOTION, 8, 0.2f, 0.2f);
    pushFinger(SDL_FINGERMOTION, 7, 0.25f, 0.75f);
    pushMouseMotion(112, 600, SDL_TOUCH_MOUSEID);
    pushFinger(SDL_FINGERUP, 8, 0.2f, 0.2f);
    pushFinger(SDL_FINGERUP, 7, 1.0f, 1.0f);
    pushMouseButton(SDL_MOUSEBUTTONUP, 450, 800, SDL_TOUCH_MOUSEID);
    window_->pollEvents();
    expectSeen({{"began", {360, 640}}, {"moved", {180, 320}}, {"ended", {720, 0}}});

    // Once the first finger is up, the next finger is the new touch.
    seen_.clear();
    pushFinger(SDL_FINGERDOWN, 9, 0.0f, 0.0f);
    pushFinger(SDL_FINGERUP, 9, 0.0f, 0.0f);
    window_->pollEvents();
    expectSeen({{"began", {0, 1280}}, {"ended", {0, 1280}}});
}

TEST_F(SdlWindowEventTest, AFingerDuringAMouseDragIsIgnored) {
    pushMouseButton(SDL_MOUSEBUTTONDOWN, 225, 400);
    pushFinger(SDL_FINGERDOWN, 3, 0.1f, 0.1f);
    // SDL's mouse copy of that finger must not end the mouse's touch.
    pushMouseButton(SDL_MOUSEBUTTONUP, 45, 80, SDL_TOUCH_MOUSEID);
    pushFinger(SDL_FINGERUP, 3, 0.1f, 0.1f);
    pushMouseMotion(0, 0);
    pushMouseButton(SDL_MOUSEBUTTONUP, 450, 800);
    window_->pollEvents();
    expectSeen({{"began", {360, 640}}, {"moved", {0, 1280}}, {"ended", {720, 0}}});
}

TEST_F(SdlWindowEventTest, MinimisingCancelsTheTouchAndRestoringComesBack) {
    pushMouseButton(SDL_MOUSEBUTTONDOWN, 225, 400);
    pushWindowEvent(SDL_WINDOWEVENT_MINIMIZED);
    pushMouseMotion(0, 0);  // the drag's rest is gone
    pushMouseButton(SDL_MOUSEBUTTONUP, 450, 800);
    pushMouseButton(SDL_MOUSEBUTTONDOWN, 10, 10);  // in the background: nothing
    pushFinger(SDL_FINGERDOWN, 1, 0.5f, 0.5f);
    pushFinger(SDL_FINGERUP, 1, 0.5f, 0.5f);
    pushMouseButton(SDL_MOUSEBUTTONUP, 10, 10);
    window_->pollEvents();
    expectSeen({{"began", {360, 640}}, {"cancelled", {360, 640}}});
    EXPECT_TRUE(window_->isInBackground());

    pushWindowEvent(SDL_WINDOWEVENT_RESTORED);
    pushMouseButton(SDL_MOUSEBUTTONDOWN, 0, 0);
    window_->pollEvents();
    EXPECT_FALSE(window_->isInBackground());
    EXPECT_EQ(lifecycle_, (std::vector<std::string>{"background", "foreground"}));
    ASSERT_EQ(seen_.size(), 3u);
    EXPECT_EQ(seen_[2].phase, "began");
}

}  // namespace

namespace {

// A loop sleeping in waitEvents while nothing changes must come back as soon
// as another thread queues work for the main thread, and an exposed window
// must be drawn again.
TEST_F(SdlWindowEventTest, QueuedWorkWakesAWaitAndAnExposeAsksForARedraw) {
    std::function<void()> wake = sdl::SdlWindow::wakeup();
    ASSERT_TRUE(wake);
    const auto start = std::chrono::steady_clock::now();
    std::thread poster([&] {
        std::this_thread::sleep_for(std::chrono::milliseconds(20));
        wake();
    });
    EXPECT_TRUE(window_->waitEvents(10000));
    poster.join();
    EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(5))
        << "the wait ran to its time-out";

    Director& director = Director::getInstance();
    director.setRenderer(&window_->getRenderer());
    director.mainLoop();  // whatever was pending is drawn
    EXPECT_TRUE(director.lastFrameDrew());
    // The renderer's first frame goes straight to the window and asks for
    // one more, which sets up the kept picture.
    director.mainLoop();
    EXPECT_TRUE(director.lastFrameDrew());
    ASSERT_FALSE(director.needsRedraw());
    pushWindowEvent(SDL_WINDOWEVENT_EXPOSED);
    window_->pollEvents();
    EXPECT_TRUE(director.needsRedraw());
    director.setRenderer(nullptr);
}

}  // namespace
