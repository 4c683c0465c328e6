#pragma once
// Director: the running scene and the frame loop.
//
// One frame (mainLoop), on the main thread, in this order:
//   1. a pending scene replacement takes effect (old scene exits, new enters),
//   2. functions queued with runOnMainThread run, in queue order,
//   3. the scheduler advances (named timers),
//   4. the action manager advances (actions),
//   5. frame stages registered by the engine run, in registration order,
//   6. drawing: when something asked for a redraw since the last drawn
//      frame, the running scene is visited into the render queue and the
//      installed renderer draws it; otherwise the frame draws nothing and
//      the platform does not present it,
//   7. the autorelease pool drains.
// Touches and keys are not part of the frame: the backend delivers them
// between frames through the TouchDispatcher and the KeyboardDispatcher.
// The focus frame is drawn after the running scene, above everything in it.
// While the loop is stopped (application in the background) mainLoop runs
// only the stopped stages (addStoppedStage), which see no game time; the
// first frame after startAnimation() has a delta of 0, so the time spent
// stopped is never seen by timers or actions.
//
// The Director lives for the whole process (it is never destroyed, so nodes
// released during static destruction can still reach the scheduler).

#include <functional>
#include <vector>

namespace engine {
class FocusFrame;
class Renderer;
}  // namespace engine

#include "engine/actions/ActionManager.h"
#include "engine/core/Clock.h"
#include "engine/core/RefPtr.h"
#include "engine/input/Clipboard.h"
#include "engine/input/KeyboardDispatcher.h"
#include "engine/input/TextInput.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/math/Vec2.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/Scene.h"
#include "engine/scheduler/Scheduler.h"

namespace engine {

enum class ResolutionPolicy {
    /// Scale uniformly so the design area covers the whole frame; the
    /// overflow on one axis is cut (the visible area is smaller than the
    /// design area on that axis, centred).
    NoBorder,
    /// Scale uniformly so the whole design area fits; bars on one axis.
    ShowAll,
    /// Scale each axis on its own (distorts).
    ExactFit,
    /// NoBorder while it cuts at most the max cut share (Director::
    /// setMaxCutShare, 10 % by default) of the design's width and height;
    /// past that ShowAll, with the backdrop in the margins. A phone-shaped
    /// window loses a sliver; a square or landscape one keeps every button.
    CoverUnlessCut,
};

class Director {
  public:
    static Director& getInstance();

    // --- scenes (main thread) ---
    /// Starts with `scene`; like replaceScene, it takes effect at the start
    /// of the next frame.
    void runWithScene(Scene* scene);
    void replaceScene(Scene* scene);
    Scene* getRunningScene() const { return running_.get(); }
    /// The scene that the next frame will run (the running one if none is
    /// pending).
    Scene* getNextScene() const { return next_ ? next_.get() : running_.get(); }

    // --- frame loop ---
    /// One frame, reading the time from the clock.
    void mainLoop();
    void setAnimationInterval(double seconds) { animationInterval_ = seconds; }
    double getAnimationInterval() const { return animationInterval_; }
    void stopAnimation();
    void startAnimation();
    bool isAnimating() const { return animating_; }
    /// Multiplies every frame's delta (headless fast runs).
    void setTimeScale(double scale) { timeScale_ = scale; }
    double getTimeScale() const { return timeScale_; }
    /// Delta of the last frame, after scaling.
    float getDeltaTime() const { return lastDelta_; }
    std::uint64_t getFrameCount() const { return frames_; }

    /// Asks the platform loop to end after this frame.
    void end() { ending_ = true; }
    bool isEnding() const { return ending_; }

    // --- clock (not owned; null means the real monotonic clock) ---
    void setClock(Clock* clock);
    Clock& getClock() const { return *clock_; }
    /// The Director reads the real monotonic clock (not one a test or a
    /// screenshot run moves by hand, whose time passes only with frames).
    bool usesRealClock() const { return clock_ == &steadyClock_; }

    // --- test stepping on a ManualClock ---
    /// Moves the manual clock by dt and runs one frame.
    void stepFrame(double dt);
    /// Runs frames of 1/60 s (the last one shorter) until `seconds` passed.
    void advance(double seconds);

    // --- resolution ---
    void setFrameSize(Size frame);
    Size getFrameSize() const { return frameSize_; }
    void setDesignResolutionSize(float width, float height, ResolutionPolicy policy);
    Size getDesignResolutionSize() const { return designSize_; }
    ResolutionPolicy getResolutionPolicy() const { return policy_; }
    /// The part of the design area that is on screen.
    Size getVisibleSize() const { return visibleSize_; }
    Vec2 getVisibleOrigin() const { return visibleOrigin_; }
    /// Frame pixels per design unit on each axis.
    Vec2 getFrameScale() const { return frameScale_; }
    /// The largest share of the design's width or height CoverUnlessCut may
    /// cut (0–1).
    void setMaxCutShare(float share);
    float getMaxCutShare() const { return maxCutShare_; }
    /// The design area does not cover the whole frame (margins show).
    bool hasMargins() const;
    /// Drawn across the whole frame, behind the design area, while margins
    /// show (retained; null: none). Sized to cover the frame, centred.
    void setBackdrop(Node* backdrop);
    Node* getBackdrop() const { return backdrop_.get(); }
    /// The backdrop's commands of the last frame (empty without margins) and
    /// the frame's size in design units that they are laid out in.
    const RenderQueue& getBackdropQueue() const { return backdropQueue_; }
    Size getBackdropArea() const;
    /// Window pixel (origin top left, y down) to design coordinates.
    Vec2 convertFrameToDesign(Vec2 framePoint) const;
    /// Design coordinates to a window pixel (the inverse).
    Vec2 convertDesignToFrame(Vec2 designPoint) const;

    // --- services ---
    Scheduler& getScheduler() { return scheduler_; }
    ActionManager& getActionManager() { return actionManager_; }
    TouchDispatcher& getTouchDispatcher() { return touchDispatcher_; }
    KeyboardDispatcher& getKeyboardDispatcher() { return keyboardDispatcher_; }
    /// Typed text for the focused text field (TextInput.h).
    TextInput& getTextInput() { return textInput_; }
    /// The platform's clipboard, for text the game copies (Clipboard.h).
    Clipboard& getClipboard() { return clipboard_; }
    /// The keyboard focus, drawn above the running scene (made on first use,
    /// hidden until shown; reset() hides it). Keyboard listeners, like touch
    /// listeners, stay across reset(): their owners remove them.
    FocusFrame& getFocusFrame();

    // --- drawing ---
    /// Installs the backend's renderer (not owned; null: frames draw
    /// nothing). Kept across reset(): the backend owns its lifetime.
    void setRenderer(Renderer* renderer) {
        renderer_ = renderer;
        redraw_ = true;
    }
    Renderer* getRenderer() const { return renderer_; }
    /// The last frame's commands (valid until the next frame).
    const RenderQueue& getRenderQueue() const { return renderQueue_; }

    // --- drawing only what changed ---
    /// The next frame draws (and the platform presents it). Nodes call it
    /// when anything that affects drawing changes while they are in the
    /// running scene; windows call it on expose and resize; a new scene, a
    /// new frame size or design resolution asks for it too.
    void setNeedsRedraw() { redraw_ = true; }
    bool needsRedraw() const { return redraw_; }
    /// Whether the last frame drew, i.e. has something new to present.
    bool lastFrameDrew() const { return lastFrameDrew_; }
    /// The platform calls it when a drawn frame has reached the screen
    /// (after the swap); the listener, if any, runs then.
    void framePresented();
    void setPresentedListener(std::function<void()> listener) {
        presentedListener_ = std::move(listener);
    }
    /// Frames that drew since start (or reset()).
    std::uint64_t getDrawnFrameCount() const { return drawnFrames_; }
    /// Real seconds until a frame has something to do: 0 when a redraw, a
    /// scene change or a queued function waits; one animation interval while
    /// an action runs or a per-frame update is scheduled; the time to the
    /// next timer otherwise; infinity when nothing is due (a platform loop
    /// may then sleep until an event arrives).
    double secondsUntilNextFrame() const;
    /// Frames run at the animation interval even when nothing is due, for
    /// frame stages that act on their own (a built-in player).
    void setContinuousFrames(bool continuous) { continuousFrames_ = continuous; }
    bool hasContinuousFrames() const { return continuousFrames_; }
    /// Tests: every frame that skips drawing visits the scene anyway and
    /// counts the frames whose commands differ from those last drawn, i.e.
    /// changes that forgot to ask for a redraw.
    void setCheckSkippedFrames(bool check) { checkSkipped_ = check; }
    std::uint64_t getMissedRedrawCount() const { return missedRedraws_; }

    /// Engine stages run after the timers and actions and before drawing,
    /// each frame, in registration order. Returns an id.
    int addFrameStage(std::function<void(float dt)> stage);
    /// A stage that runs only while the loop is stopped, on each mainLoop
    /// (the backends keep calling it then), for what waits out a stay in
    /// the background in real time and may start the loop again. Returns
    /// an id for removeFrameStage.
    int addStoppedStage(std::function<void()> stage);
    void removeFrameStage(int id);

    /// Tests: drops the scenes, timers, queued functions and pool, and
    /// restores the default clock, resolution and loop state.
    void reset();

  private:
    Director();
    void applyPendingScene();
    void updateViewport();
    void frame(float dt);
    void runStages(float dt, bool stopped);
    int addStage(std::function<void(float)> run, bool whileStopped);
    void drawScene();
    bool releaseUnshownTextures();
    void checkSkippedFrame();
    /// The running scene, then the focus frame above it.
    void visitScene(RenderQueue& queue);
    void layOutBackdrop();

    struct Stage {
        int id;
        std::function<void(float)> run;
        bool removed = false;
        bool whileStopped = false;  ///< runs only while the loop is stopped
    };

    RefPtr<Scene> running_;
    RefPtr<Scene> next_;
    Scheduler scheduler_;
    ActionManager actionManager_;
    TouchDispatcher touchDispatcher_;
    KeyboardDispatcher keyboardDispatcher_;
    TextInput textInput_;
    Clipboard clipboard_;
    RefPtr<FocusFrame> focusFrame_;
    RenderQueue renderQueue_;
    RenderQueue checkQueue_;
    RenderQueue backdropQueue_;
    RefPtr<Node> backdrop_;
    float maxCutShare_ = 0.10f;
    Renderer* renderer_ = nullptr;
    std::vector<Stage> stages_;
    // Stages added while the stages run wait here; removed ones are marked
    // and erased after the loop (never destroyed while one of them runs), so
    // a stage may add or remove stages, itself included.
    std::vector<Stage> addedStages_;
    bool runningStages_ = false;
    int nextStageId_ = 1;

    SteadyClock steadyClock_;
    Clock* clock_ = &steadyClock_;
    double lastTime_ = 0.0;
    bool zeroNextDelta_ = true;
    bool animating_ = true;
    bool ending_ = false;
    bool inFrame_ = false;
    double animationInterval_ = 1.0 / 60.0;
    double timeScale_ = 1.0;
    float lastDelta_ = 0.0f;
    std::uint64_t frames_ = 0;
    bool redraw_ = true;
    bool lastFrameDrew_ = false;
    bool releaseUnshownAfterDraw_ = false;
    double elapsed_ = 0.0;  ///< game seconds of all frames
    double lastUnshownCheck_ = 0.0;
    static constexpr double kUnshownSeconds = 3.0;
    bool checkSkipped_ = false;
    bool continuousFrames_ = false;
    std::function<void()> presentedListener_;
    bool reportedMiss_ = false;
    std::uint64_t drawnFrames_ = 0;
    std::uint64_t missedRedraws_ = 0;

    Size frameSize_{720, 1280};
    Size designSize_{720, 1280};
    ResolutionPolicy policy_ = ResolutionPolicy::NoBorder;
    Size visibleSize_{720, 1280};
    Vec2 visibleOrigin_;
    Vec2 frameScale_{1, 1};
};

}  // namespace engine
