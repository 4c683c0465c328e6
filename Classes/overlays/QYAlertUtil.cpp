#include "overlays/QYAlertUtil.h"

#include <vector>

#include "engine/actions/Instant.h"
#include "engine/actions/Interval.h"
#include "engine/actions/Sequence.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kBackground = "images/background_BTM_50.png";
constexpr const char* kOkButton = "images/qyalert_btn_ok.png";
constexpr const char* kCancelButton = "images/qyalert_btn_cancel.png";
constexpr float kPopSeconds = 0.3f;

/// The dimming background with the box on it; null when the box picture
/// cannot be loaded (the alert is then not shown, and the log names it).
engine::Sprite* makeBackgroundWithBox(const std::string& boxPicture, engine::Node*& background) {
    const engine::Size design = engine::Director::getInstance().getDesignResolutionSize();
    auto* dim = engine::ImageView::create(kBackground);
    dim->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    dim->setTouchEnabled(true);  // takes every touch that misses the buttons
    dim->setPosition(design.width / 2, design.height / 2);

    auto* box = engine::Sprite::create(boxPicture);
    if (box == nullptr) {
        engine::log("QYAlertUtil: alert picture %s is missing", boxPicture.c_str());
        box = engine::Sprite::create();
    }
    box->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    box->setPosition(design.width / 2, design.height / 2 - 20);
    dim->addChild(box);
    background = dim;
    return box;
}

engine::Button* makeButton(const char* picture, engine::Sprite* box, float xFraction) {
    auto* button = engine::Button::create(picture);
    button->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
    const float h = button->getContentSize().height;
    button->setPosition(box->getContentSize().width * xFraction, 0.5f * h + 30);
    box->addChild(button);
    return button;
}

/// The closing sequence of the alert that holds `pressed`: click, shrink,
/// hide, remove the whole alert, then `then` (when set). Every button of the
/// box is disabled first, so a second press during the shrink does nothing.
void closeAlert(engine::Widget* pressed, const QYAlertUtil::Callback& then) {
    QYMusicUtil::getInstrins()->playEffic(0);
    engine::Node* box = pressed->getParent();
    if (box == nullptr || box->getParent() == nullptr) {
        return;
    }
    for (engine::Node* child : box->getChildren()) {
        if (auto* widget = dynamic_cast<engine::Widget*>(child)) {
            widget->setEnabled(false);
        }
    }
    engine::Node* background = box->getParent();
    box->runAction(engine::Sequence::create({
        engine::ScaleTo::create(kPopSeconds, 0.1f),
        engine::Hide::create(),
        // One step: removing the alert stops the actions of everything in
        // it, this sequence included, so a later step would never run.
        engine::CallFunc::create([background, then] {
            background->removeFromParent();
            if (then) {
                then();
            }
        }),
    }));
}

void attachAndPopIn(engine::Node* parent, engine::Node* background, engine::Sprite* box,
                    int zOrder) {
    parent->addChild(background, zOrder);
    box->setScale(0.1f);
    box->runAction(engine::ScaleTo::create(kPopSeconds, 1.0f));
}

}  // namespace

void QYAlertUtil::makeAlertOfExitGame(engine::Node* parent, const Callback& onOk) {
    makeConfirmAlert("images/qyalert_box_exitGame.png", parent, onOk);
}

void QYAlertUtil::makeConfirmAlert(const std::string& boxPicture, engine::Node* parent,
                                   const Callback& onOk) {
    if (parent == nullptr) {
        return;
    }
    engine::Node* background = nullptr;
    engine::Sprite* box = makeBackgroundWithBox(boxPicture, background);
    auto* cancel = makeButton(kCancelButton, box, 0.25f);
    cancel->addClickEventListener([](engine::Widget* sender) { closeAlert(sender, nullptr); });
    auto* ok = makeButton(kOkButton, box, 0.75f);
    ok->addClickEventListener([onOk](engine::Widget* sender) { closeAlert(sender, onOk); });
    attachAndPopIn(parent, background, box, kExitAlertZOrder);
}

void QYAlertUtil::makeAlertWithTitleName(const std::string& boxPicture, engine::Node* parent,
                                         const Callback& onOk) {
    if (parent == nullptr) {
        return;
    }
    engine::Node* background = nullptr;
    engine::Sprite* box = makeBackgroundWithBox(boxPicture, background);
    auto* ok = makeButton(kOkButton, box, 0.5f);
    ok->addClickEventListener([onOk](engine::Widget* sender) { closeAlert(sender, onOk); });
    attachAndPopIn(parent, background, box, kAlertZOrder);
}

void QYAlertUtil::makeAlertOfDisconnect(engine::Node* parent, const Callback& onOk) {
    makeAlertWithTitleName("images/qyalert_box_disconnect.png", parent, onOk);
}

void QYAlertUtil::makeAlertOfConnectTimeOut(engine::Node* parent, const Callback& onOk) {
    makeAlertWithTitleName("images/qyalert_box_connectTimeOut.png", parent, onOk);
}

void QYAlertUtil::makeAlertOfMatchFail(engine::Node* parent, const Callback& onOk) {
    makeAlertWithTitleName("images/qyalert_box_matchFail.png", parent, onOk);
}

void QYAlertUtil::makeAlertOfGameInterruption(engine::Node* parent, const Callback& onOk) {
    makeAlertWithTitleName("images/qyalert_box_gameInterruption.png", parent, onOk);
}

void QYAlertUtil::makeAlertOfFriendFightGameOver(engine::Node* parent, const Callback& onOk) {
    makeAlertWithTitleName("images/qyalert_box_gameFightOverAndLeavel.png", parent, onOk);
}

void QYAlertUtil::makeAlertOfFriendFightRoomTimeOut(engine::Node* parent, const Callback& onOk) {
    makeAlertWithTitleName("images/qyalert_box_PK_roomTimeOut.png", parent, onOk);
}

void QYAlertUtil::makeAlertOfDontHaveEnoughNubi(engine::Node* parent) {
    makeAlertWithTitleName("images/qyalert_box_nubiBuGou.png", parent, nullptr);
}

void QYAlertUtil::makeAlertOfSignedInElsewhere(engine::Node* parent, const Callback& onOk) {
    makeAlertWithTitleName("images/qyalert_box_signedInElsewhere.png", parent, onOk);
}

void QYAlertUtil::makeAlertOfSignedOut(engine::Node* parent, const Callback& onOk) {
    makeAlertWithTitleName("images/qyalert_box_signedOut.png", parent, onOk);
}

void QYAlertUtil::makeAlertOfLinkRefused(engine::Node* parent) {
    makeAlertWithTitleName("images/qyalert_box_linkRefused.png", parent, nullptr);
}

void QYAlertUtil::makeAlertOfUseLink(engine::Node* parent, const Callback& onOk) {
    makeConfirmAlert("images/qyalert_box_useLink.png", parent, onOk);
}
