/*
 * Puts the sign, its hint picture and an optional cancel button on top of the shared countdown
 * alert. setupSignState is the one place that changes signState_, and cancel, countdownEnded and
 * stopForCountdownRestart read that state to tell a waiting invitation from an answered one. An
 * answer shows its sign and starts a one-shot timer that ends in hideAlert. resetOwnState stops
 * that timer and goes back to waiting, so the instance can be shown again.
 */
#include "friends/QYGameInviterAlertLayer.h"

#include "engine/core/Log.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/InviterAlertLayer.csb";

struct SignLook {
    int state;
    const char* sign;
    const char* hint;  // null: the hint is hidden
};

// setupSignState finds the pictures by state, so the order of the rows is free, but a new state
// needs a row of its own.
constexpr SignLook kSignLooks[] = {
    {QYGameInviterAlertLayer::kSignWaiting, "images/alertL_sign_wait.png",
     "images/alertL_txt_wait.png"},
    {QYGameInviterAlertLayer::kSignAgreed, "images/alertL_sign_agree.png", nullptr},
    {QYGameInviterAlertLayer::kSignRefused, "images/alertL_sign_refuse.png",
     "images/alertL_txt_refuse.png"},
    {QYGameInviterAlertLayer::kSignUnreachable, "images/alertL_sign_unreachable.png",
     "images/alertL_txt_unreachable.png"},
    {QYGameInviterAlertLayer::kSignNoAnswer, "images/alertL_sign_noAnswer.png",
     "images/alertL_txt_noAnswer.png"},
    {QYGameInviterAlertLayer::kSignTryLater, "images/alertL_sign_tryLater.png",
     "images/alertL_txt_tryLater.png"},
};

constexpr int kClickEffect = 0;

}  // namespace

QYGameInviterAlertLayer::QYGameInviterAlertLayer()
    : QYInvitationAlertLayer(kLayout, kTimerCountDown) {}

QYGameInviterAlertLayer* QYGameInviterAlertLayer::create() {
    auto* layer = new QYGameInviterAlertLayer();
    return engine::autoreleased(layer, layer->init() && layer->baseInit());
}

bool QYGameInviterAlertLayer::initUI() {
    if (!QYInvitationAlertLayer::initUI()) {
        return false;
    }
    hint_ = engine::LayoutLoader::findChild<engine::Sprite>(box(), "s_txt_hint");
    sign_ = engine::LayoutLoader::findChild<engine::Sprite>(box(), "s_sign");
    if (hint_ == nullptr || sign_ == nullptr) {
        engine::log("%s: the inviter alert needs s_txt_hint and s_sign", kLayout);
        return false;
    }
    // Without it the alert works as for a server of the phone's protocol.
    cancelButton_ = engine::LayoutLoader::findChild<engine::Button>(box(), "btn_cancel");
    if (cancelButton_ != nullptr) {
        cancelButton_->setVisible(false);
        cancelButton_->addClickEventListener([this](engine::Widget*) { cancel(); });
    }
    setupSignState(kSignWaiting);
    return true;
}

void QYGameInviterAlertLayer::setupExtendedAnswers(bool on) {
    extendedAnswers_ = on;
    if (cancelButton_ != nullptr) {
        cancelButton_->setVisible(on && signState_ == kSignWaiting);
    }
}

void QYGameInviterAlertLayer::cancel() {
    // Once: the button stays touchable while the alert shrinks away.
    if (signState_ != kSignWaiting || !isVisible()) {
        return;
    }
    QYMusicUtil::getInstrins()->playEffic(kClickEffect);
    // The state stays waiting after a cancel, so a later setupSignState(kSignWaiting) returns
    // early and leaves the button hidden; setupExtendedAnswers(true) brings it back for the next
    // showing.
    cancelButton_->setVisible(false);
    if (cancelCallback_) {
        cancelCallback_(getFriendUid());
    }
    hideAlert();
}

void QYGameInviterAlertLayer::showAnswer(int state) {
    setupSignState(state);
    hideAlertWithDelay(state == kSignAgreed ? 0.3f : kAnswerSeconds);
}

void QYGameInviterAlertLayer::countdownEnded() {
    // An alert that already shows an answer skips the no-answer sign and hides directly, as does
    // one without the extended answers.
    if (extendedAnswers_ && signState_ == kSignWaiting) {
        showAnswer(kSignNoAnswer);
        return;
    }
    hideAlert();
}

void QYGameInviterAlertLayer::hideAlertWithDelay(float delay) {
    unschedule(kTimerRefuseToHide);
    scheduleOnce(
        kTimerRefuseToHide, [this](float) { hideAlert(); }, delay);
}

void QYGameInviterAlertLayer::setupSignState(int state) {
    if (state == signState_) {
        return;
    }
    signState_ = state;
    // Undoes the hiding left by an agreed sign; the loop hides the hint again when the new row has
    // none.
    hint_->setVisible(true);
    if (cancelButton_ != nullptr) {
        cancelButton_->setVisible(extendedAnswers_ && state == kSignWaiting);
    }
    for (const SignLook& look : kSignLooks) {
        if (look.state != state) {
            continue;
        }
        sign_->setTexture(look.sign);
        if (look.hint != nullptr) {
            hint_->setTexture(look.hint);
        } else {
            hint_->setVisible(false);
        }
    }
}

void QYGameInviterAlertLayer::resetOwnState() {
    // A delayed hide left running would close the next showing early.
    unschedule(kTimerRefuseToHide);
    setupSignState(kSignWaiting);
}

bool QYGameInviterAlertLayer::stopForCountdownRestart() {
    unschedule(kTimerRefuseToHide);
    // The delayed hide was just stopped, so for an answered alert the caller has to hide at once,
    // which true asks for.
    return signState_ != kSignWaiting;
}
