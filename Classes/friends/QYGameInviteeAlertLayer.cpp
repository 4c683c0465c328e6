#include "friends/QYGameInviteeAlertLayer.h"

#include "data/QYFriendNews.h"

#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "net/NotificationNames.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/InviteeAlertLayer.csb";
constexpr int kClickEffect = 0;
constexpr const char* kWithdrawnText = "images/alertL_txt_withdrawn.png";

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
        if (alert->refusedWhileShown_ > 0) {
            engine::log("QYGameInviteeAlertLayer: %d invitations refused while it was shown",
                        alert->refusedWhileShown_);
        }
        alert->removeFromParent();
    });
    alert->setupOperationCallback(operation);
    parent->addChild(alert, kZOrder);
    alert->showAlertWithUserInfo(inviter);
    return alert;
}

QYGameInviteeAlertLayer* QYGameInviteeAlertLayer::shownAlertOn(engine::Node* parent) {
    if (parent == nullptr) {
        return nullptr;
    }
    for (engine::Node* child : parent->getChildren()) {
        if (auto* alert = dynamic_cast<QYGameInviteeAlertLayer*>(child)) {
            return alert;
        }
    }
    return nullptr;
}

void QYGameInviteeAlertLayer::noteInvitationRefused() {
    if (refusedWhileShown_++ == 0) {
        engine::log("QYGameInviteeAlertLayer: an invitation is shown; further ones are refused");
    }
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
    inviteText_ = engine::LayoutLoader::findChild<engine::Sprite>(box(), "s_inviteTxt");
    return true;
}

void QYGameInviteeAlertLayer::registerOwnNotifications() {
    // Posted on the receive thread: nothing of the alert is read there (the
    // watch is taken here); the work runs while the alert exists.
    const engine::LifetimeToken::Watch alive = lifetimeWatch();
    engine::NotificationCenter::getInstance().addObserver(
        this, notifications::kFightInviteWithdrawn, [this, alive](engine::Ref* object) {
            auto* text = dynamic_cast<engine::TextObject*>(object);
            if (text == nullptr) {
                return;
            }
            const int uid = text->intValue();
            engine::runOnMainThreadIfAlive(alive,
                                           [this, uid] { receiveWithdrawnObserverFunc(uid); });
        });
    // A friendship that ended takes its invitation with it.
    engine::NotificationCenter::getInstance().addObserver(
        this, notifications::kFriendRemoved, [this, alive](engine::Ref* object) {
            auto* news = dynamic_cast<QYFriendNews*>(object);
            if (news == nullptr) {
                return;
            }
            const int uid = news->get().uid;
            engine::runOnMainThreadIfAlive(alive,
                                           [this, uid] { receiveWithdrawnObserverFunc(uid); });
        });
}

void QYGameInviteeAlertLayer::receiveWithdrawnObserverFunc(int uid) {
    if (uid != getInviterUid() || answered_ || !isVisible()) {
        return;
    }
    answered_ = true;  // nothing to answer any more
    withdrawn_ = true;
    agreeButton_->setVisible(false);
    refuseButton_->setVisible(false);
    // The time left means nothing any more: the countdown stops where it is.
    unschedule(kTimerCountDown);
    getProgressBar()->stopAllActions();
    if (inviteText_ != nullptr) {
        inviteText_->setTexture(kWithdrawnText);
    }
    unschedule(kTimerWithdrawnToHide);
    scheduleOnce(
        kTimerWithdrawnToHide, [this](float) { hideAlert(); }, kWithdrawnSeconds);
}

void QYGameInviteeAlertLayer::answer(bool agreed) {
    // The buttons stay touchable while the alert shrinks away; the answer
    // goes to the server once.
    if (answered_) {
        return;
    }
    // Set before the callback runs, so a second press arriving during it is ignored too.
    answered_ = true;
    QYMusicUtil::getInstrins()->playEffic(kClickEffect);
    if (operationCallback_) {
        operationCallback_(agreed, getInviterUid());
    }
    // Comes last, after the inviter's uid has been read and reported, since hiding leads to the
    // alert's removal.
    hideAlert();
}
