/*
 * Shows the inviting player one of three signs, waiting, agreed or refused, on top of the shared
 * countdown alert. A table maps each state to its pictures, and setupSignState applies the
 * matching row. Because the same alert is shown repeatedly, both the reset after hiding and the
 * restart after a background stay cancel the delayed hide.
 */
#include "friends/QYGameInviterAlertLayer.h"

#include "engine/core/Log.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Sprite.h"

namespace {

constexpr const char* kLayout = "csbFile/InviterAlertLayer.csb";

struct SignLook {
    int state;
    const char* sign;
    const char* hint;  // null: the hint is hidden
};

constexpr SignLook kSignLooks[] = {
    {QYGameInviterAlertLayer::kSignWaiting, "images/alertL_sign_wait.png",
     "images/alertL_txt_wait.png"},
    {QYGameInviterAlertLayer::kSignAgreed, "images/alertL_sign_agree.png", nullptr},
    {QYGameInviterAlertLayer::kSignRefused, "images/alertL_sign_refuse.png",
     "images/alertL_txt_refuse.png"},
};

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
    // The base initUI has to succeed first, because box() is null until it has found the box.
    hint_ = engine::LayoutLoader::findChild<engine::Sprite>(box(), "s_txt_hint");
    sign_ = engine::LayoutLoader::findChild<engine::Sprite>(box(), "s_sign");
    if (hint_ == nullptr || sign_ == nullptr) {
        engine::log("%s: the inviter alert needs s_txt_hint and s_sign", kLayout);
        return false;
    }
    setupSignState(kSignWaiting);
    return true;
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
    // The agreed state hides the hint, so it is made visible again before the new row decides.
    hint_->setVisible(true);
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
    // A delayed hide left running here would close the next showing early.
    unschedule(kTimerRefuseToHide);
    setupSignState(kSignWaiting);
}

bool QYGameInviterAlertLayer::stopForCountdownRestart() {
    unschedule(kTimerRefuseToHide);
    // True once a friend has answered, which makes the base hide the alert; while still waiting,
    // the countdown goes on.
    return signState_ != kSignWaiting;
}
