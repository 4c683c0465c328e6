/*
 * Runs the engine's frame: time, the scene change, posted work, actions, timers, stages and
 * drawing. mainLoop turns clock readings into a scaled delta and passes it to frame, or runs only
 * the stopped stages while animation is off. Drawing happens only when redraw_ is set; otherwise
 * the last render queue stands for what is on screen. The same object maps design coordinates to
 * the frame, and every change of frame size, design size or cut share goes through updateViewport.
 */
#include "engine/base/Director.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/image/TextureCache.h"
#include "engine/platform/HeapTrim.h"
#include "engine/render/Renderer.h"
#include "engine/ui/FocusFrame.h"

namespace engine {

Director& Director::getInstance() {
    static Director* director = new Director();  // never destroyed, see header
    return *director;
}

// The thread that makes the first getInstance call is recorded as the main thread, so that call
// has to come from it.
Director::Director() {
    MainThreadQueue::instance().setMainThread(std::this_thread::get_id());
}

void Director::runWithScene(Scene* scene) {
    if (running_ || next_) {
        log("Director::runWithScene: a scene already runs; replacing it");
    }
    replaceScene(scene);
}

void Director::replaceScene(Scene* scene) {
    if (scene == nullptr) {
        log("Director::replaceScene: null scene ignored");
        return;
    }
    // Only noted here; applyPendingScene swaps at the start of the next frame, so a scene may ask
    // for its successor from its own callbacks. A second request before then takes the place of
    // the first, which never enters.
    next_.reset(scene);
}

void Director::applyPendingScene() {
    if (!next_) {
        return;
    }
    RefPtr<Scene> old = std::move(running_);
    if (old) {
        old->onExit();
        old->cleanup();
        // Destroyed here unless someone else holds it, before the new scene
        // enters, so the two never observe the same notifications.
        old = nullptr;
    }
    running_ = std::move(next_);
    next_ = nullptr;
    running_->onEnter();
    redraw_ = true;
    // What only the old scene showed is not kept in memory.
    TextureCache::getInstance().removeUnusedAssetTextures();
    // Makes the new scene's first draw release at once whatever it does not show.
    releaseUnshownAfterDraw_ = true;
}

// Pictures held but not on screen (hidden layers, a closed overlay, the
// nodes of a scene made early) give up their copies: at once when a new
// scene draws its first frame, else once unseen for kUnshownSeconds (checked
// at most once a second, in drawn frames: a still screen frees nothing and
// costs nothing). They decode again when next drawn. Before the frame's
// uploads, so the new pictures do not come on top of the old.
bool Director::releaseUnshownTextures() {
    // Marks what this frame shows before anything is released, so both queues must already be
    // filled.
    for (const RenderQueue* queue : {&renderQueue_, &backdropQueue_}) {
        for (const DrawCommand& c : queue->commands()) {
            if (c.texture != nullptr) {
                c.texture->markShown(elapsed_);
            }
        }
    }
    const bool newScene = releaseUnshownAfterDraw_;
    releaseUnshownAfterDraw_ = false;
    if (!newScene && elapsed_ - lastUnshownCheck_ < 1.0) {
        return false;
    }
    lastUnshownCheck_ = elapsed_;
    // For a new scene the cutoff is the present moment, so only pictures marked just above count
    // as shown; otherwise pictures get kUnshownSeconds of grace.
    const double before = newScene ? elapsed_ : elapsed_ - kUnshownSeconds;
    const std::size_t released = TextureCache::getInstance().releaseCopiesShownBefore(before);
    return newScene || released > 0;
}

// Null brings back the steady clock. The next delta is zero because readings of two clocks have no
// common start.
void Director::setClock(Clock* clock) {
    clock_ = clock != nullptr ? clock : &steadyClock_;
    zeroNextDelta_ = true;
}

void Director::mainLoop() {
    double now = clock_->now();
    if (!animating_) {
        // Kept current while stopped, so the pause does not arrive later as one huge delta.
        lastTime_ = now;
        lastFrameDrew_ = false;  // nothing to present
        runStages(0.0f, true);
        return;
    }
    double dt = zeroNextDelta_ ? 0.0 : now - lastTime_;
    zeroNextDelta_ = false;
    lastTime_ = now;
    // A clock that steps backwards counts as no time passed. The scale applies here, so everything
    // below runs in scaled time: 0.016 s at scale 2 becomes 0.032.
    frame(static_cast<float>(std::max(0.0, dt) * timeScale_));
}

// The order matters: the scene changes first, so posted work, actions and timers already meet the
// new one; stages see the results of all three; drawing comes after everything that may set
// redraw_; and the pool drains last, so autoreleased objects live through the whole frame.
void Director::frame(float dt) {
    if (inFrame_) {
        log("Director: a frame was started from inside a frame; ignored");
        return;
    }
    inFrame_ = true;
    lastDelta_ = dt;
    elapsed_ += dt;
    ++frames_;
    actionManager_.beginFrame();
    applyPendingScene();
    MainThreadQueue::instance().runPending();
    scheduler_.update(dt);
    actionManager_.update(dt);
    runStages(dt, false);
    drawScene();
    AutoreleasePool::instance().drain();
    inFrame_ = false;
}

void Director::drawScene() {
    lastFrameDrew_ = false;
    if (renderer_ == nullptr) {
        renderQueue_.clear();
        backdropQueue_.clear();
        redraw_ = false;  // nothing to draw on; a new renderer asks again
        return;
    }
    if (!redraw_) {
        // The screen already shows this frame: the queues keep the commands
        // last drawn, which are still what the scene would draw.
        if (checkSkipped_) {
            checkSkippedFrame();
        }
        return;
    }
    redraw_ = false;
    reportedMiss_ = false;
    renderQueue_.clear();
    backdropQueue_.clear();
    if (backdrop_ && hasMargins()) {
        layOutBackdrop();
        backdrop_->visit(backdropQueue_, AffineTransform::identity(), 255);
    }
    visitScene(renderQueue_);
    // After both visits, which fill the queues it reads, and before the draw, which may load new
    // pictures.
    const bool released = releaseUnshownTextures();
    if (released) {
        trimHeap();  // the freed pictures' pages, before the new ones come
    }
    renderer_->draw(renderQueue_);
    lastFrameDrew_ = true;
    ++drawnFrames_;
    if (released) {
        trimHeap();  // and the decoders' buffers
    }
}

// Shared by drawing and by checkSkippedFrame, so their queues can be compared. The focus frame
// comes last and so lies over the scene.
void Director::visitScene(RenderQueue& queue) {
    if (running_) {
        running_->visit(queue, AffineTransform::identity(), 255);
    }
    if (focusFrame_ && focusFrame_->isVisible()) {
        focusFrame_->visit(queue, AffineTransform::identity(), 255);
    }
}

void Director::framePresented() {
    if (presentedListener_) {
        presentedListener_();
    }
}

// Builds the commands the scene would draw now and compares them with those last drawn. A
// difference means that something changed without setting redraw_.
void Director::checkSkippedFrame() {
    checkQueue_.clear();
    visitScene(checkQueue_);
    if (checkQueue_ == renderQueue_) {
        return;
    }
    ++missedRedraws_;
    // Logged once until the next real draw clears the flag, while missedRedraws_ goes on counting
    // each such frame.
    if (!reportedMiss_) {
        log("Director: the scene changed without asking for a redraw (frame %llu)",
            static_cast<unsigned long long>(frames_));
        reportedMiss_ = true;
    }
}

// Tells the caller how long it may sleep, in real seconds: forever while stopped, not at all when
// a draw, a scene or posted work is waiting, one interval while something moves every frame, else
// until the next timer.
double Director::secondsUntilNextFrame() const {
    if (!animating_) {
        return std::numeric_limits<double>::infinity();
    }
    if (redraw_ || next_ || MainThreadQueue::instance().pendingCount() > 0) {
        return 0.0;
    }
    const double interval = animationInterval_ > 0.0 ? animationInterval_ : 1.0 / 60.0;
    if (continuousFrames_ || actionManager_.hasActiveActions()) {
        return interval;
    }
    double timer = scheduler_.secondsUntilNextFiring();
    if (timer <= 0.0) {
        return interval;  // a per-frame update
    }
    // Timers count scaled time: one due in 1 s at scale 2 is half a real second away. At scale 0
    // the division is avoided.
    return timeScale_ > 0.0 ? timer / timeScale_ : timer;
}

FocusFrame& Director::getFocusFrame() {
    // Made on first use; until then visitScene has no focus frame to draw.
    if (!focusFrame_) {
        focusFrame_ = RefPtr<FocusFrame>(FocusFrame::create());
    }
    return *focusFrame_;
}

void Director::stopAnimation() {
    animating_ = false;
}

void Director::startAnimation() {
    if (!animating_) {
        animating_ = true;
        zeroNextDelta_ = true;
        redraw_ = true;  // the window may have lost its contents meanwhile
    }
}

// Moves the manual clock and runs one pass of mainLoop, so the time scale applies, and while
// stopped only the stopped stages run.
void Director::stepFrame(double dt) {
    auto* manual = dynamic_cast<ManualClock*>(clock_);
    if (manual == nullptr) {
        log("Director::stepFrame needs a ManualClock");
        return;
    }
    manual->add(dt);
    mainLoop();
}

// Splits the time into frames of 1/60 s with the rest as a shorter last one: 0.04 s gives two full
// frames and one of about 0.0067 s.
void Director::advance(double seconds) {
    constexpr double kFrame = 1.0 / 60.0;
    double left = seconds;
    while (left > 1e-9) {
        double step = std::min(kFrame, left);
        // A remainder within a microsecond of a whole frame is that frame.
        if (left - step < 1e-6) {
            step = left;
        }
        stepFrame(step);
        left -= step;
    }
}

void Director::setFrameSize(Size frame) {
    frameSize_ = frame;
    updateViewport();
    redraw_ = true;
}

void Director::setDesignResolutionSize(float width, float height, ResolutionPolicy policy) {
    designSize_ = Size(width, height);
    policy_ = policy;
    updateViewport();
    redraw_ = true;
}

// Example: design 720 x 1280 in a frame of 1080 x 2400 gives sx = 1.5 and sy = 1.875. NoBorder
// takes 1.875 and shows 576 of the 720 units of width, starting at x = 72. ShowAll takes 1.5,
// shows the whole design and leaves margins above and below.
void Director::updateViewport() {
    if (designSize_.width <= 0 || designSize_.height <= 0 || frameSize_.width <= 0 ||
        frameSize_.height <= 0) {
        // Without usable sizes the whole design counts as visible at scale 1, which also keeps the
        // divisions below away from zero.
        visibleSize_ = designSize_;
        visibleOrigin_ = Vec2();
        frameScale_ = Vec2(1, 1);
        return;
    }
    float sx = frameSize_.width / designSize_.width;
    float sy = frameSize_.height / designSize_.height;
    switch (policy_) {
        case ResolutionPolicy::NoBorder:
            sx = sy = std::max(sx, sy);
            break;
        case ResolutionPolicy::ShowAll:
            sx = sy = std::min(sx, sy);
            break;
        case ResolutionPolicy::ExactFit:
            break;
        case ResolutionPolicy::CoverUnlessCut: {
            const float cover = std::max(sx, sy);
            // The share of the design lost on each axis when covering. In the example above cutX
            // is 1 - 1080 / 1350 = 0.2, so a limit of 0.10 falls back to the smaller scale.
            const float cutX =
                1.0f - std::min(1.0f, frameSize_.width / (designSize_.width * cover));
            const float cutY =
                1.0f - std::min(1.0f, frameSize_.height / (designSize_.height * cover));
            // A hair of tolerance: a share exactly at the limit still covers.
            sx = sy = std::max(cutX, cutY) > maxCutShare_ + 1e-6f ? std::min(sx, sy) : cover;
            break;
        }
    }
    frameScale_ = Vec2(sx, sy);
    // Capped at the design size, since with margins the frame reaches beyond the design.
    visibleSize_ = Size(std::min(designSize_.width, frameSize_.width / sx),
                        std::min(designSize_.height, frameSize_.height / sy));
    visibleOrigin_ = Vec2((designSize_.width - visibleSize_.width) / 2,
                          (designSize_.height - visibleSize_.height) / 2);
}

void Director::setMaxCutShare(float share) {
    // Matters only under CoverUnlessCut: at 0 any real cropping leads to margins, at 1 the design
    // always covers the frame.
    maxCutShare_ = std::clamp(share, 0.0f, 1.0f);
    updateViewport();
}

bool Director::hasMargins() const {
    // Half a pixel: rounding never counts as a margin.
    return designSize_.width * frameScale_.x + 0.5f < frameSize_.width ||
           designSize_.height * frameScale_.y + 0.5f < frameSize_.height;
}

void Director::setBackdrop(Node* backdrop) {
    backdrop_ = RefPtr<Node>(backdrop);
    redraw_ = true;
}

// The whole frame in design units, margins included: 1080 x 2400 at scale 1.5 is 720 x 1600.
Size Director::getBackdropArea() const {
    return {frameSize_.width / frameScale_.x, frameSize_.height / frameScale_.y};
}

// Scales the backdrop to cover that area and centres it: one of 720 x 1280 in 720 x 1600 gets
// 1.25. It runs at each draw with margins, so an anchor, scale or position set elsewhere is
// overwritten. A backdrop without a size keeps scale 1.
void Director::layOutBackdrop() {
    const Size area = getBackdropArea();
    const Size own = backdrop_->getContentSize();
    const float scale = own.width > 0 && own.height > 0
                            ? std::max(area.width / own.width, area.height / own.height)
                            : 1.0f;
    backdrop_->setAnchorPoint(Vec2(0.5f, 0.5f));
    backdrop_->setScale(scale);
    backdrop_->setPosition(area.width / 2, area.height / 2);
}

Vec2 Director::convertFrameToDesign(Vec2 p) const {
    // The design area is centred in the frame; frame y runs downwards.
    float offsetX = (frameSize_.width - designSize_.width * frameScale_.x) / 2;
    // Positive with margins, negative when the design is cropped. At scale 1.5 in a 1080 x 2400
    // frame it is 240, so frame point (540, 240) becomes design point (360, 1280), the middle of
    // the top edge.
    float offsetY = (frameSize_.height - designSize_.height * frameScale_.y) / 2;
    float x = (p.x - offsetX) / frameScale_.x;
    float yDown = (p.y - offsetY) / frameScale_.y;
    return Vec2(x, designSize_.height - yDown);
}

// The exact inverse of convertFrameToDesign; a change to the offsets or to the y flip has to be
// made in both.
Vec2 Director::convertDesignToFrame(Vec2 d) const {
    float offsetX = (frameSize_.width - designSize_.width * frameScale_.x) / 2;
    float offsetY = (frameSize_.height - designSize_.height * frameScale_.y) / 2;
    return Vec2(d.x * frameScale_.x + offsetX,
                (designSize_.height - d.y) * frameScale_.y + offsetY);
}

// Runs the stages of one kind in the order they were added. The list must not change during the
// loop, so additions wait in addedStages_ and removals only set a mark; both are carried out
// afterwards.
void Director::runStages(float dt, bool stopped) {
    runningStages_ = true;
    for (const Stage& stage : stages_) {
        if (!stage.removed && stage.whileStopped == stopped) {
            stage.run(dt);
        }
    }
    runningStages_ = false;
    stages_.erase(
        std::remove_if(stages_.begin(), stages_.end(), [](const Stage& s) { return s.removed; }),
        stages_.end());
    for (Stage& added : addedStages_) {
        stages_.push_back(std::move(added));
    }
    addedStages_.clear();
}

int Director::addFrameStage(std::function<void(float)> stage) {
    return addStage(std::move(stage), false);
}

int Director::addStoppedStage(std::function<void()> stage) {
    // Wrapped to the common signature; the delta is dropped, as no time passes while stopped.
    return addStage([stage = std::move(stage)](float) { stage(); }, true);
}

// A stage added by a running stage first runs in a later pass. Its id is valid at once, so it can
// be removed before then.
int Director::addStage(std::function<void(float)> run, bool whileStopped) {
    int id = nextStageId_++;
    (runningStages_ ? addedStages_ : stages_)
        .push_back(Stage{id, std::move(run), false, whileStopped});
    return id;
}

void Director::removeFrameStage(int id) {
    auto matches = [id](const Stage& s) { return s.id == id; };
    // Covers a stage added and removed within the same pass, which is not yet in stages_.
    addedStages_.erase(std::remove_if(addedStages_.begin(), addedStages_.end(), matches),
                       addedStages_.end());
    if (runningStages_) {
        // The running stage may be this one: only mark it.
        for (Stage& s : stages_) {
            if (s.id == id) {
                s.removed = true;
            }
        }
        return;
    }
    stages_.erase(std::remove_if(stages_.begin(), stages_.end(), matches), stages_.end());
}

// Returns to a fresh start without a scene. The registered stages and the renderer stay, and
// elapsed_ runs on, so the shown times already marked on textures remain in the past.
void Director::reset() {
    if (running_) {
        RefPtr<Scene> old = std::move(running_);
        running_ = nullptr;
        old->onExit();
        old->cleanup();
    }
    // A scene still waiting is dropped without ever entering.
    next_ = nullptr;
    touchDispatcher_.cancelActiveTouch();
    if (focusFrame_) {
        focusFrame_->hide();
    }
    renderQueue_.clear();
    checkQueue_.clear();
    redraw_ = true;
    lastFrameDrew_ = false;
    checkSkipped_ = false;
    continuousFrames_ = false;
    presentedListener_ = nullptr;
    reportedMiss_ = false;
    drawnFrames_ = 0;
    missedRedraws_ = 0;
    // Posted work is discarded, not run, as it may refer to the scene just taken down.
    MainThreadQueue::instance().clear();
    AutoreleasePool::instance().drain();
    clock_ = &steadyClock_;
    zeroNextDelta_ = true;
    animating_ = true;
    ending_ = false;
    timeScale_ = 1.0;
    frames_ = 0;
    frameSize_ = Size(720, 1280);
    designSize_ = Size(720, 1280);
    policy_ = ResolutionPolicy::NoBorder;
    maxCutShare_ = 0.10f;
    backdrop_ = nullptr;
    backdropQueue_.clear();
    // Last, since it derives scale and visible area from the sizes and policy set above: equal
    // sizes give scale 1 and nothing cropped.
    updateViewport();
}

}  // namespace engine
