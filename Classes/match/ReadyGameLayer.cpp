/*
 * Runs the ready-go sequence as a chain of actions on the progress bar, with an optional wait in
 * the middle. A start call stores the final callback and fills the bar to 80 %; the handler there
 * either finishes at once or starts a poll on a thread or a platform timer. A poll that succeeds
 * comes back through a main-thread task, which completes the bar, plays both signs, hides the
 * overlay and calls the stored callback. The showing token ties these steps together: a poll begun
 * in one showing cannot finish a later one.
 */
#include "match/ReadyGameLayer.h"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

#include "board/BoardRandom.h"
#include "engine/actions/Instant.h"
#include "engine/actions/Interval.h"
#include "engine/actions/ProgressTo.h"
#include "engine/actions/Sequence.h"
#include "engine/actions/TargetedAction.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/PlatformEvents.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"

namespace {

constexpr const char* kLayout = "csbFile/ReadyGoGameLayer.csb";
constexpr const char* kBarPicture = "images/rggl_progress_1.png";
constexpr const char* kReadySign = "images/rggl_sign_ready.png";
constexpr const char* kGoSign = "images/rggl_sign_go.png";
constexpr float kHoldPercent = 80.0f;
constexpr float kToHoldSeconds = 0.8f;
constexpr float kPanelFadeSeconds = 0.3f;  // as long as the first sign's fade-in

// Counts polls of both kinds, threads and platform timers. It is raised before a poll starts and
// lowered as the poll's last step.
std::atomic<int> pollThreads{0};

}  // namespace

ReadyGameLayer* ReadyGameLayer::create() {
    auto* layer = new ReadyGameLayer();
    return engine::autoreleased(layer, layer->init() && layer->baseInit());
}

ReadyGameLayer::ReadyGameLayer() : pollState_(std::make_shared<PollState>()) {
    pollState_->owner = this;
    // The first token is 1 and the next showing takes 2, so a poll can run even if layerWillAppear
    // has not been called yet.
    setShownToken(nextToken_++);  // a node is created visible
}

ReadyGameLayer::~ReadyGameLayer() {
    engine::log("~ReadyGameLayer");
    pollState_->owner = nullptr;
    // Ends a poll still waiting. The poll holds its own shared pointer to the state, so it can
    // read the zero after this object is gone.
    setShownToken(0);
}

bool ReadyGameLayer::baseInit() {
    return initUI();
}

bool ReadyGameLayer::initUI() {
    root_ = engine::LayoutLoader::createNode(kLayout);
    if (root_ == nullptr) {
        return false;
    }
    progressBackground_ = root_->getChildByName("s_progress0");
    engine::Node* barAnchor = root_->getChildByName("n_progress1");
    sign_ = root_->getChildByName<engine::Sprite>("s_ready");
    tip_ = root_->getChildByName<engine::Sprite>("s_txt");
    progressCaption_ = root_->getChildByName("s_progressTxt");
    panel_ = root_->getChildByName("s_panel");
    engine::Sprite* barSprite = engine::Sprite::create(kBarPicture);
    if (progressBackground_ == nullptr || barAnchor == nullptr || sign_ == nullptr ||
        tip_ == nullptr || progressCaption_ == nullptr || panel_ == nullptr ||
        barSprite == nullptr) {
        engine::log("ReadyGameLayer: %s lacks a node or a picture", kLayout);
        return false;
    }
    progress_ = engine::ProgressTimer::create(barSprite);
    progress_->setType(engine::ProgressTimer::Type::Bar);
    progress_->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    // The midpoint on the left edge and a change rate in x alone make the bar grow from left to
    // right at full height.
    progress_->setMidpoint(engine::Vec2(0.0f, 0.5f));
    progress_->setBarChangeRate(engine::Vec2(1.0f, 0.0f));
    progress_->setPercentage(0.0f);
    barAnchor->addChild(progress_, 2);
    sign_->setVisible(false);
    tip_->setVisible(true);
    addChild(root_);
    return true;
}

void ReadyGameLayer::layerWillAppear() {
    setShownToken(nextToken_++);
    // ceil(3 × rand01) is 0 when rand01 returns exactly 0 and could exceed 3
    // by rounding; both would name a picture that does not exist.
    int index = static_cast<int>(std::ceil(3.0 * static_cast<double>(rand01())));
    index = std::clamp(index, 1, 3);
    engine::log("index = %d", index);
    char tip[40];
    std::snprintf(tip, sizeof tip, "images/rggl_ss_txt_%d.png", index);
    tip_->setTexture(tip);
}

void ReadyGameLayer::layerDidDisappear() {
    setShownToken(0);
    showPanel();
    progress_->setPercentage(0.0f);
    // A finished run leaves the go picture on the sign; without this reset the next run would show
    // go twice.
    sign_->setTexture(kReadySign);
    sign_->setVisible(false);
}

bool ReadyGameLayer::isShownForPolling() const {
    return pollState_->shownToken.load() != 0;
}

int ReadyGameLayer::runningPollThreads() {
    return pollThreads.load();
}

void ReadyGameLayer::setShownToken(std::uint64_t token) {
    {
        // The store happens under the mutex so that a polling thread cannot miss the wake-up
        // between testing the token and going to sleep.
        std::lock_guard<std::mutex> lock(pollState_->mutex);
        pollState_->shownToken.store(token);
    }
    pollState_->wake.notify_all();
}

void ReadyGameLayer::showBarParts(bool shown) {
    progress_->setVisible(shown);
    progressBackground_->setVisible(shown);
    progressCaption_->setVisible(shown);
    if (shown) {
        showPanel();
    }
}

void ReadyGameLayer::showPanel() {
    for (engine::Node* part : {panel_, static_cast<engine::Node*>(tip_)}) {
        // A fade still running would keep lowering the opacity and then hide the part again after
        // this reset.
        part->stopAllActions();
        part->setOpacity(255);
        part->setVisible(true);
    }
}

void ReadyGameLayer::fadeOutPanel() {
    for (engine::Node* part : {panel_, static_cast<engine::Node*>(tip_)}) {
        part->stopAllActions();
        part->runAction(engine::Sequence::create({
            engine::FadeOut::create(kPanelFadeSeconds),
            engine::Hide::create(),
        }));
    }
}

void ReadyGameLayer::startAniamtion(const Condition& condition, const Callback& done) {
    // There is one slot for the callback: a later start replaces it, and a poll reads it only when
    // it finishes.
    pendingCallback_ = done;
    showBarParts(true);
    progress_->runAction(engine::Sequence::create({
        engine::ProgressTo::create(kToHoldSeconds, kHoldPercent),
        engine::CallFunc::create([this, condition] { reachedEightyPercent(condition); }),
    }));
}

void ReadyGameLayer::startAniamtion(const Callback& progressDone, const Condition& condition,
                                    const Callback& done) {
    pendingCallback_ = done;
    showBarParts(true);
    progress_->stopAllActions();
    // The lambda copies its callbacks because the caller's references may be gone when the bar
    // reaches 80 %, 0.8 s later.
    progress_->runAction(engine::Sequence::create({
        engine::ProgressTo::create(kToHoldSeconds, kHoldPercent),
        engine::CallFunc::create([this, progressDone, condition] {
            if (progressDone) {
                progressDone();
            }
            reachedEightyPercent(condition);
        }),
    }));
}

void ReadyGameLayer::reachedEightyPercent(const Condition& condition) {
    if (!condition) {
        endProgressAndStartReadyGoAnimation(pendingCallback_);
        return;
    }
    const std::uint64_t token = pollState_->shownToken.load();
    if (token == 0) {
        return;  // hidden before the bar got here: nothing to wait for
    }
    pollThreads.fetch_add(1);
    if (engine::PlatformEvents* events = engine::PlatformEvents::current()) {
        pollOnTimer(*events, pollState_, token, condition);
        return;
    }
    // std::thread copies its arguments, so the references waitThread receives point to the
    // thread's own copies and outlive this call.
    std::thread(&ReadyGameLayer::waitThread, pollState_, token, condition).detach();
}

void ReadyGameLayer::finishPoll(const std::shared_ptr<PollState>& state, std::uint64_t token) {
    engine::runOnMainThread([state, token] {
        ReadyGameLayer* owner = state->owner;
        // Hiding and showing again between the post and this task changes the token: a poll from
        // showing 2 is dropped during showing 3.
        if (owner != nullptr && state->shownToken.load() == token) {
            owner->endProgressAndStartReadyGoAnimation(owner->pendingCallback_);
        }
    });
}

void ReadyGameLayer::pollOnTimer(engine::PlatformEvents& events,
                                 const std::shared_ptr<PollState>& state, std::uint64_t token,
                                 const Condition& condition) {
    // The callback needs the timer's id to stop it, but the id exists only once startTimer
    // returns, so both share this holder.
    auto timer = std::make_shared<int>(0);
    *timer = events.startTimer(kPollIntervalMs, [&events, state, token, condition, timer] {
        const bool current = state->shownToken.load() == token;
        // The condition is not called once the showing has ended; such a tick just stops the timer
        // and lowers the count.
        const bool met = current && condition();
        if (current && !met) {
            return;
        }
        events.stopTimer(*timer);
        if (met) {
            finishPoll(state, token);
        }
        pollThreads.fetch_sub(1);
    });
}

void ReadyGameLayer::waitThread(const std::shared_ptr<PollState>& state, std::uint64_t token,
                                const Condition& condition) {
    const auto current = [&] { return state->shownToken.load() == token; };
    bool met = false;
    while (current()) {
        // Called without the mutex held, so a slow condition does not block the main thread in
        // setShownToken.
        if (condition()) {
            met = true;
            break;
        }
        std::unique_lock<std::mutex> lock(state->mutex);
        // The predicate sends spurious wake-ups back to waiting; a timeout leads to the next
        // check, and a changed token ends the loop.
        state->wake.wait_for(lock, std::chrono::milliseconds(kPollIntervalMs),
                             [&] { return !current(); });
    }
    if (met && current()) {
        finishPoll(state, token);
    }
    pollThreads.fetch_sub(1);
}

void ReadyGameLayer::endProgressAndStartReadyGoAnimation(const Callback& done) {
    progress_->stopAllActions();
    engine::Sprite* sign = sign_;
    // Each sign takes 0.3 + 0.4 + 0.3 = 1.0 s. The picture changes between the fades, while the
    // sign is fully transparent, so the swap is not seen.
    auto* signs = engine::Sequence::create({
        engine::Show::create(),
        engine::FadeIn::create(0.3f),
        engine::DelayTime::create(0.4f),
        engine::FadeOut::create(0.3f),
        engine::CallFunc::create([sign] { sign->setTexture(kGoSign); }),
        engine::FadeIn::create(0.3f),
        engine::DelayTime::create(0.4f),
        engine::FadeOut::create(0.3f),
        engine::Hide::create(),
    });
    // The sign actions run inside the bar's sequence, so the final callback waits for them: 0.5 s
    // for the bar plus 2.0 s for the signs. The lambda below copies `done`, which may refer to
    // pendingCallback_, so a new start cannot change it midway.
    progress_->runAction(engine::Sequence::create({
        engine::ProgressTo::create(0.5f, 100.0f),
        engine::CallFunc::create([this] {
            showBarParts(false);
            fadeOutPanel();
        }),
        engine::TargetedAction::create(sign_, signs),
        engine::CallFunc::create([this, done] {
            // Hiding comes before the callback, so a callback that shows the overlay again does
            // not have it hidden straight afterwards.
            setVisible(false);
            if (done) {
                done();
            }
        }),
    }));
}

// Leaves the stored callback and the polling alone; the bar stays at 80 % until something else
// moves it.
void ReadyGameLayer::startProgressAnimation(const Callback& start, const Callback& end) {
    if (start) {
        start();
    }
    progress_->runAction(engine::Sequence::create({
        engine::ProgressTo::create(kToHoldSeconds, kHoldPercent),
        engine::CallFunc::create([end] {
            if (end) {
                end();
            }
        }),
    }));
}
