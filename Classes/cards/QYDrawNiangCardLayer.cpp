/*
 * Builds the draw overlay once from its layout and then refills the same nodes for each draw
 * result. showWithInfo switches between the two panels, swaps their pictures and records
 * cardNumber_ and copyShown_, which the look and share buttons and showCopies read later. For a
 * copy it also sends a request; the notification about card copies then queues showCopies on the
 * main thread, which takes the count from QYUserData. Only a layer whose initUI succeeded may be
 * shown, since the required nodes are used without further checks.
 */
#include "cards/QYDrawNiangCardLayer.h"

#include <cstdio>
#include <string>

#include "data/GameText.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYUserData.h"
#include "engine/core/LifetimeToken.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/layout/Timeline.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "services/QYGameHelpUtil.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/DrawNiangCardLayer.csb";

// `pattern` holds one "%d": the picture families are named that way.
std::string numbered(const char* pattern, int number) {
    // The size passed to snprintf bounds the write, so a path longer than 127 characters would be
    // cut, not overrun. With number 3, "images/sg_niang_card_%d.png" gives
    // "images/sg_niang_card_3.png".
    char name[128];
    std::snprintf(name, sizeof name, pattern, number);
    return name;
}

}  // namespace

QYDrawNiangCardLayer* QYDrawNiangCardLayer::create() {
    auto* layer = new QYDrawNiangCardLayer();
    // initUI runs only if init succeeded; the combined result tells autoreleased whether the layer
    // is usable.
    return engine::autoreleased(layer, layer->init() && layer->initUI());
}

QYDrawNiangCardLayer::~QYDrawNiangCardLayer() {
    // The copies observer captures this, so its registration must end with the layer.
    engine::NotificationCenter::getInstance().removeAllObservers(this);
    engine::log("~QYDrawNiangCardLayer");
}

bool QYDrawNiangCardLayer::initUI() {
    root_ = engine::LayoutLoader::createNode(kLayout);
    if (root_ == nullptr) {
        return false;
    }
    doDraw_ = root_->getChildByName("n_doDraw");
    noDraw_ = root_->getChildByName("n_noDraw");
    // The share button hangs on the root, not on a panel, so hiding a panel does not hide it and
    // showWithInfo has to switch it separately.
    shareButton_ = root_->getChildByName<engine::Button>("btn_share");
    if (doDraw_ == nullptr || noDraw_ == nullptr || shareButton_ == nullptr) {
        engine::log("QYDrawNiangCardLayer: %s lacks a panel or btn_share", kLayout);
        return false;
    }
    card_ = doDraw_->getChildByName<engine::Sprite>("s_card");
    light_ = doDraw_->getChildByName("s_light");
    getCard_ = doDraw_->getChildByName<engine::Sprite>("s_txt_getCard");
    cardName_ = doDraw_->getChildByName<engine::Sprite>("s_txt_cardName");
    explain_ = doDraw_->getChildByName<engine::Sprite>("s_txt_explain");
    lookButton_ = doDraw_->getChildByName<engine::Button>("btn_look");
    okButton_ = noDraw_->getChildByName<engine::Button>("btn_ok");
    // light_ is left out of this check on purpose of the fallback below; the other nodes here are
    // dereferenced unchecked later, so the layer fails to build without them.
    if (card_ == nullptr || getCard_ == nullptr || cardName_ == nullptr || explain_ == nullptr ||
        lookButton_ == nullptr || okButton_ == nullptr) {
        engine::log("QYDrawNiangCardLayer: %s lacks a node of a panel", kLayout);
        return false;
    }
    lookButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil::getInstrins()->playEffic(0);
        setVisible(false);  // first: the callback may replace the scene
        if (lookCardInfoCallback_) {
            lookCardInfoCallback_(cardNumber_);
        }
    });
    okButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil::getInstrins()->playEffic(0);
        setVisible(false);
    });
    // The card panel's way back to the result, as "btn_ok" is without a
    // card; a layout without it still shows its card.
    closeButton_ = doDraw_->getChildByName<engine::Button>("btn_close");
    if (closeButton_ != nullptr) {
        closeButton_->addClickEventListener([this](engine::Widget*) {
            QYMusicUtil::getInstrins()->playEffic(0);
            setVisible(false);
        });
    } else {
        engine::log("QYDrawNiangCardLayer: %s has no btn_close on the card panel", kLayout);
    }
    shareButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil::getInstrins()->playEffic(0);
        engine::log("分享按钮");
        QYGameHelpUtil::getInstance()->shareOfGameDrawCard(cardNumber_);
    });
    // This node switches the whole copy count on or off: without it no observer is registered here
    // and showWithInfo sends no request.
    copiesText_ = doDraw_->getChildByName<engine::Text>("txt_copies");
    if (copiesText_ != nullptr) {
        copiesText_->setVisible(false);
        engine::NotificationCenter::getInstance().addObserver(
            this, notifications::kRefreshCardCopies, [this](engine::Ref*) {
                engine::runOnMainThreadIfAlive(alive_.watch(), [this] { showCopies(); });
            });
    }
    doDraw_->setVisible(false);
    noDraw_->setVisible(false);
    // Without its timeline, or the rays it reveals, the overlay still
    // works; it only shows at once.
    if (light_ == nullptr) {
        engine::log("QYDrawNiangCardLayer: %s has no s_light; the draw shows without its reveal",
                    kLayout);
    } else {
        timeline_ = engine::LayoutLoader::createTimeline(kLayout);
    }
    if (timeline_ != nullptr) {
        // The timeline is attached once here; layerDidAppear only starts its named animation.
        root_->runAction(timeline_);
    }
    addChild(root_);
    return true;
}

void QYDrawNiangCardLayer::layerDidAppear() {
    if (timeline_ != nullptr) {
        timeline_->play("showAnimation", false);
    }
}

// Null leaves the overlay exactly as it was. Otherwise exactly one of the two panels ends up
// visible, whichever was shown before.
void QYDrawNiangCardLayer::showWithInfo(QYDrawCardResultInfoModel* result) {
    if (result == nullptr) {
        return;
    }
    const bool got = result->getIsGetCard();
    const int number = result->getCardNumber();
    const int gather = result->getGatherNumber();
    engine::log("bnsocket抽卡详情   %d  %d  %d ", got ? 1 : 0, number, gather);
    if (got) {
        shareButton_->setVisible(true);
        cardNumber_ = number;
        doDraw_->setVisible(true);
        noDraw_->setVisible(false);
        card_->setTexture(numbered("images/sg_niang_card_%d.png", number));
        // A copy is said so: the 50 Nubi bought no new card.
        copyShown_ = result->getWasOwned();
        getCard_->setTexture(copyShown_ ? "images/dncl_txt_owned.png"
                                        : "images/dncl_txt_getCard.png");
        // The old count is hidden first, so the number of an earlier draw cannot stand under this
        // card. The request goes out only after cardNumber_ and copyShown_ are set, because
        // showCopies tests both when the answer comes.
        if (copiesText_ != nullptr) {
            copiesText_->setVisible(false);
            if (copyShown_) {
                QYNetControl::requestCardCopies();
            }
        }
        cardName_->setTexture(numbered("images/dncl_txt_niangCard_name_%d.png", number));
        // The headline and the card name share one height: -200 when a gather picture is shown as
        // well, -230 when gather is 0 and the two stand without it.
        const float linesY = gather != 0 ? -200.0f : -230.0f;
        if (gather != 0) {
            explain_->setVisible(true);
            explain_->setTexture(numbered("images/sg_txt_wz_gather_%d.png", gather));
        } else {
            explain_->setVisible(false);
        }
        getCard_->setPositionY(linesY);
        cardName_->setPositionY(linesY);
    } else {
        shareButton_->setVisible(false);
        // Besides marking that no card is shown, 0 makes showCopies reject a late answer, as
        // copyShown_ keeps its old value in this branch.
        cardNumber_ = 0;
        doDraw_->setVisible(false);
        noDraw_->setVisible(true);
    }
    // Comes last, so panels, pictures and positions are already right when the overlay appears.
    setVisible(true);
}

// The answer may arrive after the overlay was closed or refilled, so the state is tested again
// here. The range test also guards the array access below.
void QYDrawNiangCardLayer::showCopies() {
    if (copiesText_ == nullptr || !copyShown_ || !isVisible() || cardNumber_ < 1 ||
        cardNumber_ > static_cast<int>(QYUserData::cardCopies.size())) {
        return;
    }
    // Card numbers start at 1 and the array at 0: card 7 reads slot 6.
    const int copies = QYUserData::cardCopies[static_cast<std::size_t>(cardNumber_ - 1)].load();
    // A copy means the player held the card before and drew it again, so a current count is at
    // least 2.
    if (copies < 2) {
        return;  // an answer from before this draw
    }
    copiesText_->setString(gametext::format(TextId::CardCopies, copies));
    copiesText_->setVisible(true);
}

// Both panels go dark, so the next showWithInfo starts from an empty overlay.
void QYDrawNiangCardLayer::layerDidDisappear() {
    doDraw_->setVisible(false);
    noDraw_->setVisible(false);
}
