/*
 * Builds the alert from its layout file, plays its show and hide timelines and runs the countdown
 * between them. The countdown has two halves started together: a timer that lowers remainingTime_
 * and the label each second, and an action that runs the bar to 0. The last frame of the show
 * timeline starts both; the last frame of the hide timeline calls setVisible(false), and
 * layerDidDisappear then restores the values for the next showing. Subclasses join in through
 * virtual hooks. baseInit has to succeed before the alert is used, because the other methods use
 * the nodes without checks.
 */
#include "friends/QYInvitationAlertLayer.h"

#include <cstdio>
#include <string>

#include "data/QYUserInfoModel.h"
#include "engine/actions/ProgressTo.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Text.h"
#include "net/NotificationNames.h"
#include "services/QYHelpTools.h"
#include "services/QYImageView.h"
#include "services/QYMaskedHead.h"

namespace {

constexpr const char* kBarPicture = "images/alertL_progress1.png";
constexpr const char* kHeadStencil = "images/alertL_headmask.png";
constexpr const char* kDefaultHead = "images/alertL_headImage.png";
constexpr const char* kHeadFrame = "images/alertL_headKuang.png";
constexpr int kBarZOrder = 2;
constexpr float kTickSeconds = 1.0f;
constexpr float kFullBar = 100.0f;

// The buffer holds the longest text used here: "Lv.%d" with -2147483648 gives 14 characters and
// the ending null.
std::string formatted(const char* pattern, int value) {
    char text[32];
    std::snprintf(text, sizeof text, pattern, value);
    return text;
}

}  // namespace

QYInvitationAlertLayer::QYInvitationAlertLayer(const char* layoutFile, const char* countDownKey)
    : layoutFile_(layoutFile), countDownKey_(countDownKey) {}

QYInvitationAlertLayer::~QYInvitationAlertLayer() {
    // The observers capture this as a plain pointer, so they must be removed before the object
    // goes.
    engine::NotificationCenter::getInstance().removeAllObservers(this);
    unscheduleAllCallbacks();
}

// Runs from the subclass's create and not from the constructor, because virtual calls such as
// initUI would not reach the subclass's overrides there. The observers are registered only once
// the nodes they work on exist.
bool QYInvitationAlertLayer::baseInit() {
    if (!initUI()) {
        return false;
    }
    registerNotification();
    return true;
}

bool QYInvitationAlertLayer::initUI() {
    root_ = engine::LayoutLoader::createNode(layoutFile_);
    if (root_ == nullptr) {
        return false;
    }
    box_ = engine::LayoutLoader::findChild(root_, "s_box");
    engine::Node* levelBox = engine::LayoutLoader::findChild(box_, "s_levelBg");
    engine::Node* progressBox = engine::LayoutLoader::findChild(box_, "s_progress");
    nameText_ = engine::LayoutLoader::findChild<engine::Text>(box_, "txt_name");
    levelText_ = engine::LayoutLoader::findChild<engine::Text>(levelBox, "txt_level");
    timeText_ = engine::LayoutLoader::findChild<engine::Text>(progressBox, "txt_time");
    if (box_ == nullptr || nameText_ == nullptr || levelText_ == nullptr || timeText_ == nullptr ||
        !buildCountdownBar(progressBox) || !buildTimelines()) {
        engine::log("%s: the alert cannot be built without its nodes", layoutFile_);
        return false;
    }
    headImage_ = QYMaskedHead::build(engine::LayoutLoader::findChild(box_, "n_head"),
                                     {kHeadStencil, kDefaultHead, kHeadFrame});
    addChild(root_);
    return true;
}

bool QYInvitationAlertLayer::buildCountdownBar(engine::Node* progressBox) {
    engine::Node* anchor = engine::LayoutLoader::findChild(progressBox, "n_progress");
    engine::Sprite* barSprite = engine::Sprite::create(kBarPicture);
    if (anchor == nullptr || barSprite == nullptr) {
        return false;
    }
    progressBar_ = engine::ProgressTimer::create(barSprite);
    progressBar_->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    progressBar_->setType(engine::ProgressTimer::Type::Bar);
    progressBar_->setMidpoint(engine::Vec2(0.0f, 0.5f));
    progressBar_->setBarChangeRate(engine::Vec2(1.0f, 0.0f));
    progressBar_->setPercentage(kFullBar);
    anchor->addChild(progressBar_, kBarZOrder);
    return true;
}

// Two timelines of the same file on the same root: the hide one first, then
// the show one. Each one's last frame moves the alert on.
bool QYInvitationAlertLayer::buildTimelines() {
    hideTimeline_ = engine::LayoutLoader::createTimeline(layoutFile_);
    showTimeline_ = engine::LayoutLoader::createTimeline(layoutFile_);
    if (hideTimeline_ == nullptr || showTimeline_ == nullptr) {
        return false;
    }
    // The hide may end in the owner removing (and destroying) the alert:
    // nothing of the alert is touched after setVisible(false).
    hideTimeline_->setLastFrameCallback([this] { setVisible(false); });
    showTimeline_->setLastFrameCallback([this] { startCountdown(); });
    root_->runAction(hideTimeline_);
    root_->runAction(showTimeline_);
    return true;
}

void QYInvitationAlertLayer::registerNotification() {
    auto& center = engine::NotificationCenter::getInstance();
    // Cleared first so that a second call does not register the observers twice;
    // registerOwnNotifications then adds the subclass's again.
    center.removeAllObservers(this);
    center.addObserver(this, notifications::kAppDidEnterBackground,
                       [this](engine::Ref* object) { appDidEnterBackgroundObserverFunc(object); });
    center.addObserver(this, notifications::kAppWillEnterForeground,
                       [this](engine::Ref* object) { appWillEnterForegroundObserverFunc(object); });
    registerOwnNotifications();
}

// --- showing and hiding -----------------------------------------------------

void QYInvitationAlertLayer::showAlertWithUserInfo(QYUserInfoModel* user) {
    if (user == nullptr) {
        engine::log("%s: no player to show", layoutFile_);
        return;
    }
    shownUid_ = user->getUid();
    if (headImage_ != nullptr) {
        headImage_->loadWebImageTexture(user->getHeadUrl(), kDefaultHead);
    }
    nameText_->setString(user->getName());
    levelText_->setString(formatted("Lv.%d", user->getLevel()));
    // The hook runs while a hidden alert is still hidden, so the inviter's sign is back at waiting
    // before the player sees it. The countdown is not reset here: layerDidDisappear has done that.
    willShowUser();
    setVisible(true);
}

void QYInvitationAlertLayer::hideAlert() {
    if (!isVisible()) {
        setVisible(false);
        return;
    }
    // The alert stays visible, and the countdown timer keeps running, until the last frame;
    // isVisible is still true during the animation.
    hideTimeline_->play(kHideAnimation, false);
}

void QYInvitationAlertLayer::layerDidAppear() {
    showTimeline_->play(kShowAnimation, false);
}

void QYInvitationAlertLayer::layerDidDisappear() {
    // All resets come before the callback, which may destroy the alert. The values matter for the
    // next showing: startCountdown takes the bar's running time from remainingTime_ and does not
    // refill the bar.
    resetOwnState();
    unschedule(countDownKey_);
    progressBar_->stopAllActions();
    progressBar_->setPercentage(kFullBar);
    remainingTime_ = kCountdownSeconds;
    writeRemainingTime();
    if (disappearCallback_) {
        // A copy: the callback may destroy the alert, and with it the member.
        DisappearCallback callback = disappearCallback_;
        callback();
    }
}

// --- the countdown ----------------------------------------------------------

void QYInvitationAlertLayer::startCountdown() {
    progressBar_->runAction(engine::ProgressTo::create(static_cast<float>(remainingTime_), 0.0f));
    scheduleCountdown(kCountdownSeconds);
}

void QYInvitationAlertLayer::scheduleCountdown(int repeats) {
    schedule(
        countDownKey_, [this](float) { updateRemainingTime(); }, kTickSeconds,
        static_cast<unsigned>(repeats), 0.0f);
}

void QYInvitationAlertLayer::updateRemainingTime() {
    // Tested before the subtraction: from 10, ten ticks write 9 down to 0, and the next tick finds
    // 0 and calls countdownEnded, so the label shows 0 for a second.
    if (remainingTime_ < 1) {
        countdownEnded();
        return;
    }
    --remainingTime_;
    writeRemainingTime();
}

void QYInvitationAlertLayer::writeRemainingTime() {
    timeText_->setString(formatted("%d", remainingTime_));
}

void QYInvitationAlertLayer::resetRemainingTimeAction() {
    if (!isVisible()) {
        return;
    }
    unschedule(countDownKey_);
    const bool hideInstead = stopForCountdownRestart();
    progressBar_->stopAllActions();
    if (hideInstead) {
        hideAlert();
        return;
    }
    // With 7 seconds left and 3 spent away, 4 remain: the bar is set to 40 and runs to 0 in 4
    // seconds.
    remainingTime_ -= backgroundSeconds_;
    if (remainingTime_ < 1) {
        // Goes to hideAlert and not to countdownEnded, so an inviter alert whose time ran out in
        // the background hides without the no-answer sign.
        hideAlert();
        return;
    }
    // The factor 10 is the full bar of 100 divided by kCountdownSeconds; it has to change with
    // that constant.
    progressBar_->setPercentage(static_cast<float>(remainingTime_ * 10));
    writeRemainingTime();
    progressBar_->runAction(engine::ProgressTo::create(static_cast<float>(remainingTime_), 0.0f));
    scheduleCountdown(remainingTime_);
}

// --- background -------------------------------------------------------------

void QYInvitationAlertLayer::appDidEnterBackgroundObserverFunc(engine::Ref*) {
    if (!isVisible()) {
        return;
    }
    if (enterBackgroundTime_ == 0) {
        enterBackgroundTime_ = static_cast<int>(QYHelpTools::getCurrentTime());
    }
    engine::runOnMainThreadIfAlive(alive_.watch(), [this] {
        if (hideTimeline_->isPlaying()) {
            hideTimeline_->pause();
            setVisible(false);  // may remove the alert: nothing after this
        }
    });
}

void QYInvitationAlertLayer::appWillEnterForegroundObserverFunc(engine::Ref*) {
    if (!isVisible() || enterBackgroundTime_ == 0) {
        return;
    }
    backgroundSeconds_ = static_cast<int>(QYHelpTools::getCurrentTime()) - enterBackgroundTime_;
    enterBackgroundTime_ = 0;
    engine::runOnMainThreadIfAlive(alive_.watch(), [this] {
        resetRemainingTimeAction();
        // The alert still exists here, because hideAlert on a visible alert only starts the
        // animation. Clearing the value keeps a later resetRemainingTimeAction from taking the
        // same seconds off again.
        backgroundSeconds_ = 0;
    });
}
