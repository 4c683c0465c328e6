/*
 * Moves ten card sprites along a closed ring and derives each card's opacity, depth and optional
 * tilt from its x alone. After build(), every movement goes through pass(): a touch drag calls it
 * directly, while glideStep and snapStep call it with the stored speed and then adjust that speed.
 * The touch handlers leave behind the last drag speed and the moving flag, which the steps use
 * until the ring rests. build() has to run before anything that reads a card, because the card
 * references are empty until then.
 */
#include "cards/CardRing.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/core/Log.h"
#include "engine/scene/Node.h"

namespace {

int truncated(float value) {
    return static_cast<int>(value);  // toward zero
}

}  // namespace

// At width 720, left is 160, centre 360 and wrap 250. Twice the wrap equals ten spacings (500), so
// the ring closes; a new spacing or card count has to keep that equality. Fade start plus fade
// width also equals the wrap, so a card is fully transparent when it jumps to the other end.
CardRingGeometry CardRingGeometry::lobby(float designWidth, float designHeight) {
    CardRingGeometry g;
    g.spacing = 50;
    g.left = truncated(designWidth / 2 - static_cast<float>(4 * g.spacing));
    g.centre = g.left + 4 * g.spacing;
    // Card 9's start x minus the centre, and the fade 100 points inside it.
    g.wrap = g.left + 9 * g.spacing - g.centre;
    g.fadeStart = g.wrap - 100;
    g.fadeWidth = 100;
    g.baseline = truncated(designHeight * 0.47f);
    g.scale = 0.5f;
    g.tiltAndArc = true;
    return g;
}

CardRingGeometry CardRingGeometry::page(float designWidth, int designType) {
    CardRingGeometry g;
    g.spacing = 120;
    g.centre = truncated(designWidth / 2);
    // Puts card 4 on the centre. At width 720 card 0 starts at -120 and the wrap is 600, again
    // half of ten spacings.
    g.left = g.centre - 4 * g.spacing;
    g.wrap = g.left + 9 * g.spacing - g.centre;
    g.fadeStart = 80;
    g.fadeWidth = 120;
    g.baseline = designType == 1 ? 680 : 830;
    g.scale = 0.65f;
    g.tiltAndArc = false;
    return g;
}

CardRing::CardRing(const CardRingGeometry& geometry) : geometry_(geometry) {}

void CardRing::build(engine::Node* parent) {
    for (int i = 0; i < kCardCount; ++i) {
        char name[64];
        std::snprintf(name, sizeof name, "images/sg_niang_card_%d.png", i + 1);
        engine::Sprite* card = engine::Sprite::create(name);
        if (card == nullptr) {
            engine::log("CardRing: card picture %s missing; the card stays empty", name);
            card = engine::Sprite::create();
        }
        card->setAnchorPoint(engine::Vec2(0.5f, 0.0f));
        card->setScale(geometry_.scale);
        parent->addChild(card);
        card->setPosition(static_cast<float>(geometry_.left + geometry_.spacing * i),
                          static_cast<float>(geometry_.baseline));
        cards_[static_cast<std::size_t>(i)] = engine::RefPtr<engine::Sprite>(card);
    }
}

float CardRing::cardX(int index) const {
    return card(index)->getPositionX();
}

int CardRing::distanceFromCentre(int index) const {
    // The fraction is dropped before the sign, so 0.9 points off on either side counts as 0.
    return std::abs(truncated(static_cast<float>(geometry_.centre) - cardX(index)));
}

int CardRing::pass(float dx, PassKind kind) {
    const float m = static_cast<float>(geometry_.centre);
    const float r = static_cast<float>(geometry_.wrap);
    const float s = static_cast<float>(geometry_.spacing);
    // A drag of exactly 0 may still wrap a card on the left, while a step at speed 0 wraps none.
    const bool wrapLeft = kind == PassKind::Drag ? dx <= 0 : dx < 0;
    int nearest = current_;
    int nearness = 0;
    for (int i = 0; i < kCardCount; ++i) {
        engine::Sprite* sprite = card(i);
        float x = sprite->getPositionX() + dx;
        // The neighbour's x is read now: the next card has not moved yet in
        // this pass (but card 0 has when card 9 wraps), the previous one
        // has (but card 9 has not when card 0 wraps).
        if (dx > 0 && x > m + r) {
            // In the lobby at width 720, card 9 moves from 610 by 10 to 620, beyond 610, and
            // returns at 120: one spacing left of card 0, which already stands at 170.
            x = cardX((i + 1) % kCardCount) - s;
        }
        if (wrapLeft && x < m - r) {
            x = cardX((i + kCardCount - 1) % kCardCount) + s;
        }
        // Stored before the distance and the look are computed, since both read x back from the
        // sprite.
        sprite->setPositionX(x);
        if (kind == PassKind::Step) {
            const int n = geometry_.centre - distanceFromCentre(i);
            if (n > nearness) {
                nearness = n;
                nearest = i;
            }
        }
        applyLook(sprite);
    }
    return nearest;
}

void CardRing::dragBy(float dx) {
    pass(dx, PassKind::Drag);
}

void CardRing::glideStep() {
    // The move comes before the braking, so a release at 30 travels 30 + 28 + … + 2 = 240 points
    // in 15 steps. An odd speed such as 5 moves 5, 3 and 1, then is set to 0 instead of turning
    // back.
    current_ = pass(speed_, PassKind::Step);
    if (speed_ > 0) {
        speed_ -= kDeceleration;
        if (speed_ <= 0) {
            speed_ = 0;
            moving_ = false;
        }
    } else if (speed_ < 0) {
        speed_ += kDeceleration;
        if (speed_ >= 0) {
            speed_ = 0;
            moving_ = false;
        }
    } else {
        // A tap releases at speed 0: the ring is already at rest, and
        // stepping it on would redraw the same frame forever.
        moving_ = false;
    }
}

void CardRing::snapStep(const IndexCallback& changed) {
    const int nearest = pass(speed_, PassKind::Step);
    // While snapping, the speed stays constant and nothing is reported. The ring stops only once
    // the target is strictly past the centre: at 4 a step, a card 50 points to the left rests 2
    // points beyond it after 13 steps.
    if (snapping_) {
        const float targetX = cardX(snapTarget_);
        const float m = static_cast<float>(geometry_.centre);
        if ((speed_ > 0 && targetX > m) || (speed_ < 0 && targetX < m)) {
            speed_ = 0;
            snapping_ = false;
            moving_ = false;
        }
        return;
    }
    if (changed) {
        changed(nearest);
    }
    speed_ += speed_ >= 0 ? -kDeceleration : kDeceleration;
    // With a deceleration of 2 this is 3 × speed². At speed 4 it gives 48, so a nearest card 50
    // points away is snapped now, while one 40 points away waits for a slower step.
    const double glide = 1.5 * static_cast<double>(kDeceleration) * static_cast<double>(speed_) *
                         static_cast<double>(speed_);
    if (glide < static_cast<double>(distanceFromCentre(nearest))) {
        current_ = nearest;
        startSnap(nearest,
                  cardX(nearest) > static_cast<float>(geometry_.centre) ? -kSnapSpeed : kSnapSpeed);
    }
}

void CardRing::moveToIndex(int index) {
    current_ = index;
    // A card right of the centre needs a negative speed to move left. One standing exactly on the
    // centre gets the positive speed and ends one step past it.
    startSnap(index,
              cardX(index) > static_cast<float>(geometry_.centre) ? -kMoveToSpeed : kMoveToSpeed);
}

void CardRing::startSnap(int index, float speed) {
    speed_ = speed;
    snapTarget_ = index;
    snapping_ = true;
    moving_ = true;
}

bool CardRing::touchBegan(engine::Vec2 location) {
    if (location.y > geometry_.bandTop() || location.y < geometry_.bandBottom()) {
        return false;
    }
    previous_ = location;
    start_ = location;
    return true;
}

void CardRing::touchMoved(engine::Vec2 location) {
    // A jump of 45 points moves the ring by 30. The previous point still becomes the real
    // location, so the other 15 are dropped and not carried into the next move.
    speed_ = std::clamp(location.x - previous_.x, -kMaxDragSpeed, kMaxDragSpeed);
    dragBy(speed_);
    previous_ = location;
}

bool CardRing::touchEnded(engine::Vec2 location) {
    end_ = location;
    moving_ = true;
    // Only the net distance counts, so a drag that returns close to its start is also a tap. The
    // glide has been started in either case.
    return std::abs(truncated(end_.x - start_.x)) <= kTapDistance;
}

CardRing::Look CardRing::lookAt(float x) const {
    const auto m = static_cast<float>(geometry_.centre);
    const auto f = static_cast<float>(geometry_.fadeStart);
    const auto b = static_cast<float>(geometry_.fadeWidth);
    float alpha = 255.0f;
    if (x > m + f) {
        // In the lobby, a card 200 points from the centre has 50 of the 100 fade points left:
        // 127.5, stored as 127.
        alpha = (m + f + b - x) * 255.0f / b;
    } else if (x < m - f) {
        alpha = (x - (m - f - b)) * 255.0f / b;
    }
    Look look{};
    look.opacity = alpha <= 0 ? 0 : static_cast<std::uint8_t>(truncated(alpha) & 0xFF);
    const int offset = truncated(m - x);
    // Falls by one for each point of distance, which draws nearer cards over farther ones; it goes
    // negative once the distance exceeds the centre's x.
    look.zOrder = geometry_.centre - std::abs(offset);
    look.rotation = (x - m) / 15.0f;
    look.y = geometry_.baseline - std::abs(truncated(x - m)) / 3;
    return look;
}

void CardRing::applyLook(engine::Sprite* card) const {
    const Look look = lookAt(card->getPositionX());
    card->setOpacity(look.opacity);
    card->setLocalZOrder(look.zOrder);
    if (geometry_.tiltAndArc) {
        applyTilt(card);
    }
}

void CardRing::applyTilt(engine::Sprite* card) const {
    const Look look = lookAt(card->getPositionX());
    card->setRotation(look.rotation);
    card->setPositionY(static_cast<float>(look.y));
}
