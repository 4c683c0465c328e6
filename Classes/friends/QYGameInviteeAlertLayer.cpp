#include "friends/QYGameInviteeAlertLayer.h"

#include "engine/core/Log.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/ui/Button.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/InviteeAlertLayer.csb";
constexpr int kClickEffect = 0;

}  // namespace

QYGameInviteeAlertLayer::QYGameInviteeAlertLayer()
    : QYInvitationAlertLayer(kLayout, kTimerCountDown) {}

QYGameInviteeAlertLayer* QYGameInviteeAlertLayer::create() {
    auto* layer = new QYGameInviteeAlertLayer();
    return engine::autoreleased(layer, layer->init() && layer->baseInit());
}

QYGameInviteeAlertLayer* QYGameInviteeAlertLayer::makeInviteeAlert(
    engine::Node* parent, QYUserInfoModel* inviter, const OperationCallback& operation) {
    if (parent == nullptr || inviter == nullptr) {
        engine::log("QYGameInviteeAlertLayer: an invitation alert needs a parent and an inviter");
        return nullptr;
    }
    QYGameInviteeAlertLayer* alert = create();
    if (alert == nullptr) {
        engine::log("QYGameInviteeAlertLayer: the invitation alert cannot be built");
        return nullptr;
    }
    alert->setVisible(false);
    engine::log("alert  == %p", static_cast<void*>(alert));
    alert->setupDisappearCallback([alert] {
        engine::log("this  alert  == %p", static_cast<void*>(alert));
        alert->removeFromParent();
    });
    alert->setupOperationCallback(operation);
    parent->addChild(alert, kZOrder);
    alert->showAlertWithUserInfo(inviter);
    return alert;
}

bool QYGameInviteeAlertLayer::initUI() {
    if (!QYInvitationAlertLayer::initUI()) {
        return false;
    }
    agreeButton_ = engine::LayoutLoader::findChild<engine::Button>(box(), "btn_agree");
    refuseButton_ = engine::LayoutLoader::findChild<engine::Button>(box(), "btn_refuse");
    if (agreeButton_ == nullptr || refuseButton_ == nullptr) {
        engine::log("%s: the invitee alert needs btn_agree and btn_refuse", kLayout);
        return false;
    }
    agreeButton_->addClickEventListener([this](engine::Widget*) { answer(true); });
    refuseButton_->addClickEventListener([this](engine::Widget*) { answer(false); });
    return true;
}

void QYGameInviteeAlertLayer::answer(bool agreed) {
    // The buttons stay touchable while the alert shrinks away; the answer
    // goes to the server once.
    if (answered_) {
        return;
    }
    answered_ = true;
    QYMusicUtil::getInstrins()->playEffic(kClickEffect);
    if (operationCallback_) {
        operationCallback_(agreed, getInviterUid());
    }
    hideAlert();
}

void QYGameInviteeAlertLayer::withdraw() {
    if (answered_) {
        return;
    }
    answered_ = true;
    hideAlert();
}
