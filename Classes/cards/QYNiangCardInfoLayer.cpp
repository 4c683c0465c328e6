/*
 * Keeps a strip of card buttons, a name picture and a large carousel on one selected index. Button
 * presses and carousel swipes both end in setupCardSelectedIndex, whose moveCarousel flag keeps a
 * swipe from being sent back to the carousel it came from. The ownership masks follow a separate
 * path: a notification or the page's appearance leads to refreshNiangCard, which reads QYUserData.
 * Nodes must be found before buttons are wired, and the carousel must exist before the first
 * selection.
 */
#include "cards/QYNiangCardInfoLayer.h"

#include <algorithm>
#include <cstdio>

#include "cards/QYNiangCardInfoShowLayer.h"
#include "data/QYUserData.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ScrollView.h"
#include "net/NotificationNames.h"
#include "services/QYGameHelpUtil.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/QYNiangCardInfoLayer.csb";
constexpr int kClickEffect = 0;

void click() {
    QYMusicUtil::getInstrins()->playEffic(kClickEffect);
}

// The width the node takes up in its parent, which is the space the strip's scroll positions are
// in: 200 wide at scale 0.5 counts as 100.
float widthOf(const engine::Node* node) {
    return node->getContentSize().width * node->getScaleX();
}

}  // namespace

QYNiangCardInfoLayer* QYNiangCardInfoLayer::create() {
    auto* layer = new QYNiangCardInfoLayer();
    return engine::autoreleased(layer, layer->init());
}

QYNiangCardInfoLayer::~QYNiangCardInfoLayer() {
    engine::NotificationCenter::getInstance().removeAllObservers(this);
}

bool QYNiangCardInfoLayer::init() {
    if (!QYBaseLayer::init() || !initUI()) {
        return false;
    }
    // Registered only once the page is complete, because the refresh it queues goes through all
    // the card buttons.
    registerNotification();
    return true;
}

bool QYNiangCardInfoLayer::findNodes() {
    rootNode = engine::LayoutLoader::createNode(kLayout);
    if (rootNode == nullptr) {
        engine::log("QYNiangCardInfoLayer: the layout %s cannot be loaded", kLayout);
        return false;
    }
    backButton = engine::LayoutLoader::findChild<engine::Button>(rootNode, "btn_back");
    shareButton = engine::LayoutLoader::findChild<engine::Button>(rootNode, "btn_share");
    nbButton = engine::LayoutLoader::findChild<engine::Button>(rootNode, "btn_NB");
    cardNameSprite = engine::LayoutLoader::findChild<engine::Sprite>(rootNode, "s_cardName");
    scrollView = engine::LayoutLoader::findChild<engine::ScrollView>(rootNode, "ScrollView");
    if (backButton == nullptr || shareButton == nullptr || nbButton == nullptr ||
        cardNameSprite == nullptr || scrollView == nullptr) {
        engine::log("QYNiangCardInfoLayer: the layout %s lacks a node", kLayout);
        return false;
    }
    for (int i = 1; i <= kCardCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "btn_card_%d", i);
        auto* button = engine::LayoutLoader::findChild<engine::Button>(scrollView, name);
        // Both children are checked here once, so the selection and mask code can use
        // getChildByName without testing for null.
        if (button == nullptr || button->getChildByName("i_selected") == nullptr ||
            button->getChildByName("i_zz") == nullptr) {
            engine::log("QYNiangCardInfoLayer: the card button %s is incomplete", name);
            return false;
        }
        // The layout counts its buttons from 1 and the array from 0: "btn_card_1" goes to slot 0.
        cardButtons[static_cast<std::size_t>(i - 1)] = engine::RefPtr<engine::Button>(button);
    }
    return true;
}

bool QYNiangCardInfoLayer::initUI() {
    if (!findNodes()) {
        return false;
    }
    scrollView->setScrollBarOpacity(0);
    wireButtons();
    carousel = QYNiangCardInfoShowLayer::create();
    if (carousel == nullptr) {
        engine::log("QYNiangCardInfoLayer: the carousel cannot be built");
        return false;
    }
    // A swipe has already moved the carousel, so the selection follows with moveCarousel false;
    // true would start a new glide in the middle of the swipe.
    carousel->setupChangeIndexCallback([this](int index) {
        engine::log("滑动卡片的 index值为 %d", index);
        setupCardSelectedIndex(index, false);
    });
    rootNode->addChild(carousel, 1);
    // selectedIndex is still -1 here, so index 0 counts as a change and the name, button, strip
    // and carousel are all set up.
    setupCardSelectedIndex(0, true);
    addChild(rootNode);
    return true;
}

void QYNiangCardInfoLayer::wireButtons() {
    const auto hide = [this](engine::Widget*) {
        click();
        setVisible(false);
    };
    backButton->addClickEventListener(hide);
    nbButton->addClickEventListener(hide);
    shareButton->addClickEventListener([](engine::Widget*) {
        click();
        if (QYGameHelpUtil* helper = QYGameHelpUtil::getInstance()) {
            helper->shareOfGameCardInfo();
        }
    });
    for (int i = 0; i < kCardCount; ++i) {
        engine::Button* button = getCardButton(i);
        // The tag carries the index to the shared handler: button 3 gets 1004, and 1004 - 1001
        // gives 3 again.
        button->setTag(kFirstCardTag + i);
        button->addClickEventListener([this](engine::Widget* widget) {
            click();
            setupCardSelectedIndex(widget->getTag() - kFirstCardTag, true);
        });
    }
}

void QYNiangCardInfoLayer::registerNotification() {
    auto& center = engine::NotificationCenter::getInstance();
    // Dropping this page's earlier registrations first means a second call does not leave two
    // observers.
    center.removeAllObservers(this);
    // Posted on the receive thread, possibly while the page is being
    // destroyed: the observer touches nothing of the page there, it only
    // queues the refresh, which runs if the page still exists.
    center.addObserver(this, notifications::kRefreshUserNiangCard,
                       [this, alive = lifeToken.watch()](engine::Ref*) {
                           // The watch was taken at registration and captured by value, so this
                           // callback does not read lifeToken itself; this is only passed on to
                           // the queued refresh.
                           engine::runOnMainThreadIfAlive(
                               alive, [this] { refreshNiangCardObserverFunc(nullptr); });
                       });
}

void QYNiangCardInfoLayer::refreshNiangCardObserverFunc(engine::Ref*) {
    refreshNiangCard();
}

void QYNiangCardInfoLayer::setupCardSelectedIndex(int index, bool moveCarousel) {
    // Out-of-range input is pulled to the nearest end, so 12 selects 9 and -3 selects 0. Selecting
    // the current card again does nothing, not even a carousel move.
    index = std::clamp(index, 0, kCardCount - 1);
    if (selectedIndex == index) {
        return;
    }
    // Before the first selection there is no previous button to restore.
    if (selectedIndex >= 0) {
        engine::Button* previous = getCardButton(selectedIndex);
        previous->getChildByName("i_selected")->setVisible(false);
        previous->setEnabled(true);
    }
    engine::Button* button = getCardButton(index);
    button->getChildByName("i_selected")->setVisible(true);
    button->setEnabled(false);
    selectedIndex = index;
    char name[64];
    std::snprintf(name, sizeof name, "images/ncil_txt_cardName_%d.png", index + 1);
    // A missing picture is only logged; the strip and the carousel still follow the new selection.
    if (!cardNameSprite->setTexture(name)) {
        engine::log("QYNiangCardInfoLayer: card name picture %s missing", name);
    }
    adjustScrollviewContentOffY(index);
    if (moveCarousel) {
        carousel->setupCardMoveToIndex(index);
    }
}

// The first and last cards go straight to the strip's ends, which also guarantees that both
// neighbours exist in the code below.
void QYNiangCardInfoLayer::adjustScrollviewContentOffY(int index) {
    if (index <= 0) {
        scrollView->scrollToPercentHorizontal(0, kStripScrollSeconds, false);
        return;
    }
    if (index >= kCardCount - 1) {
        scrollView->scrollToPercentHorizontal(100, kStripScrollSeconds, false);
        return;
    }
    // The container's x is added to a button's x to get its place in the view: at px = -400, a
    // button at 700 appears at 300.
    const float px = scrollView->getInnerContainerPosition().x;
    const float viewWidth = scrollView->getContentSize().width;
    const float range = scrollView->getInnerContainerSize().width - viewWidth;
    // This also keeps the divisions by range below from dividing by zero.
    if (range <= 0) {
        return;  // the whole strip is in view
    }
    const engine::Button* next = getCardButton(index + 1);
    const engine::Button* previous = getCardButton(index - 1);
    // Half a button plus 10 points of air. The right neighbour's width serves for both sides, so
    // this counts on buttons of about equal width.
    const float margin = widthOf(next) / 2 + 10;
    const float right = next->getPositionX() + margin;
    const float left = previous->getPositionX() - margin;
    // With a view of 600, range 900, px 0 and a right edge of 770, 600 - 770 is negative, so the
    // strip scrolls to (770 - 600) / 900 × 100, about 18.9 percent, which puts that edge at the
    // view's right border.
    if (viewWidth - (right + px) < 0) {
        scrollView->scrollToPercentHorizontal((right - viewWidth) / range * 100,
                                              kStripScrollSeconds, false);
    } else if (left + px < 0) {
        // Here the left edge goes to the view's left border: left 230 with range 900 gives about
        // 25.6 percent. If both edges are already in view, the strip stays put.
        scrollView->scrollToPercentHorizontal(left / range * 100, kStripScrollSeconds, false);
    }
}

void QYNiangCardInfoLayer::refreshNiangCard() {
    for (int i = 0; i < kCardCount; ++i) {
        const bool owned = QYUserData::niangCard[static_cast<std::size_t>(i)].load();
        // The mask is the inverse of ownership; button i and flag i stand for the same card.
        getCardButton(i)->getChildByName("i_zz")->setVisible(!owned);
    }
}

void QYNiangCardInfoLayer::layerWillAppear() {
    refreshNiangCard();
}

void QYNiangCardInfoLayer::layerDidAppear() {
    carousel->setupTouchEnable(true);
}

void QYNiangCardInfoLayer::layerDidDisappear() {
    // New touches are shut out first; releaseDrag then lets an open drag glide on and snap, so the
    // ring is not left halfway between two cards.
    carousel->setupTouchEnable(false);
    carousel->releaseDrag();
}
