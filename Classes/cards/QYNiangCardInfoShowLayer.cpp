/*
 * Runs the collection page's carousel by handing touches and timer steps to a CardRing, which
 * keeps the positions, speed and snapping. The layer itself adds the touch switch, the index
 * callback and the dragging flag, which lets a drag be finished from outside through releaseDrag.
 */
#include "cards/QYNiangCardInfoShowLayer.h"

#include "data/QYGameConfig.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/input/Touch.h"

namespace {

CardRingGeometry pageGeometry() {
    // Read once, when the ring is constructed; a later change of design type does not reach an
    // existing carousel.
    const engine::Size design = engine::Director::getInstance().getDesignResolutionSize();
    return CardRingGeometry::page(design.width, QYGameConfig::designType.load());
}

}  // namespace

QYNiangCardInfoShowLayer::QYNiangCardInfoShowLayer() : ring(pageGeometry()) {}

QYNiangCardInfoShowLayer::~QYNiangCardInfoShowLayer() {
    unscheduleAllCallbacks();
}

QYNiangCardInfoShowLayer* QYNiangCardInfoShowLayer::create() {
    auto* layer = new QYNiangCardInfoShowLayer();
    const bool ok = layer->init();
    if (ok) {
        layer->baseInit();
    }
    return engine::autoreleased(layer, ok);
}

void QYNiangCardInfoShowLayer::baseInit() {
    ring.build(this);
    // One step by hand before the timer exists. It runs inside create, before the owner can set
    // its index callback.
    updateMove();
    ring.attach(this);
}

void QYNiangCardInfoShowLayer::updateMove() {
    ring.snapStep(changeIndexCallback);
}

void QYNiangCardInfoShowLayer::setCardPosition(float dx) {
    ring.dragBy(dx);
}

void QYNiangCardInfoShowLayer::panduan(engine::Sprite* card) {
    ring.applyLook(card);
}

void QYNiangCardInfoShowLayer::pianzhuan(engine::Sprite*) {}

void QYNiangCardInfoShowLayer::setupCardMoveToIndex(int index) {
    ring.moveToIndex(index);
}

bool QYNiangCardInfoShowLayer::onTouchBegan(const engine::Touch& touch) {
    if (!touchEnabled) {
        // Refusing the touch here means no move or end follows for it.
        return false;
    }
    // Stays true until the touch ends or is cancelled, so releaseDrag can tell an open drag from a
    // resting ring.
    dragging = ring.touchBegan(touch.getLocation());
    return dragging;
}

void QYNiangCardInfoShowLayer::onTouchMoved(const engine::Touch& touch) {
    engine::log("touch move");
    ring.touchMoved(touch.getLocation());
}

void QYNiangCardInfoShowLayer::onTouchEnded(const engine::Touch& touch) {
    dragging = false;
    if (ring.touchEnded(touch.getLocation())) {
        engine::log("点击啦");
    }
}

void QYNiangCardInfoShowLayer::onTouchCancelled(const engine::Touch&) {
    dragging = false;
}

void QYNiangCardInfoShowLayer::releaseDrag() {
    // Without an open drag the ring is left alone, so hiding the page does not set a resting ring
    // moving.
    if (!dragging) {
        return;
    }
    dragging = false;
    ring.setMoving(true);  // the glide goes on with the last drag speed, then snaps
}
