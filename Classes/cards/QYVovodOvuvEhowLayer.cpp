/*
 * Feeds touches and glide steps to a CardRing laid out for the lobby, and turns a tap recognised
 * by the ring into a call of the clicked callback. create() builds the ring, places the cards with
 * one glide step and then attaches, all before a caller can set the callback. Unlike the
 * collection page's carousel, it steps with glideStep, which takes no index callback.
 */
#include "cards/QYVovodOvuvEhowLayer.h"

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/input/Touch.h"

namespace {

CardRingGeometry lobbyGeometry() {
    const engine::Size design = engine::Director::getInstance().getDesignResolutionSize();
    return CardRingGeometry::lobby(design.width, design.height);
}

}  // namespace

QYVovodOvuvEhowLayer::QYVovodOvuvEhowLayer() : ring(lobbyGeometry()) {}

QYVovodOvuvEhowLayer::~QYVovodOvuvEhowLayer() {
    // Stops the timers before the ring, a member, is destroyed.
    unscheduleAllCallbacks();
}

QYVovodOvuvEhowLayer* QYVovodOvuvEhowLayer::create() {
    auto* layer = new QYVovodOvuvEhowLayer();
    const bool ok = layer->init();
    if (ok) {
        layer->baseInit();
    }
    return engine::autoreleased(layer, ok);
}

void QYVovodOvuvEhowLayer::baseInit() {
    ring.build(this);
    initCardPosition();
    ring.attach(this);
}

void QYVovodOvuvEhowLayer::initCardPosition() {
    ring.glideStep();
}

void QYVovodOvuvEhowLayer::updateMove() {
    ring.glideStep();
}

void QYVovodOvuvEhowLayer::setCardPosition(float dx) {
    ring.dragBy(dx);
}

void QYVovodOvuvEhowLayer::panduan(engine::Sprite* card) {
    ring.applyLook(card);
}

void QYVovodOvuvEhowLayer::pianzhuan(engine::Sprite* card) {
    ring.applyTilt(card);
}

bool QYVovodOvuvEhowLayer::onTouchBegan(const engine::Touch& touch) {
    return ring.touchBegan(touch.getLocation());
}

void QYVovodOvuvEhowLayer::onTouchMoved(const engine::Touch& touch) {
    ring.touchMoved(touch.getLocation());
}

void QYVovodOvuvEhowLayer::onTouchEnded(const engine::Touch& touch) {
    if (ring.touchEnded(touch.getLocation())) {
        engine::log("点击啦");
        // Calling an empty std::function throws, so a tap before setupClickedCallback is only
        // logged. The index is read after touchEnded has handled the release.
        if (clickedCallback) {
            clickedCallback(ring.currentIndex());
        }
    }
}

void QYVovodOvuvEhowLayer::onTouchCancelled(const engine::Touch&) {}
