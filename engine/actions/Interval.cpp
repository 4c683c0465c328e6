/*
 * Each property action stores the node's current value in onStart and computes every update from
 * that stored start, with Action's clock supplying the progress. Rounding errors therefore do not
 * add up over frames, but a change made to the same property meanwhile is overwritten by the next
 * update.
 */
#include "engine/actions/Interval.h"

#include <algorithm>
#include <cmath>

#include "engine/scene/Node.h"

namespace engine {
namespace {
// Returning b itself makes the end exact: in floats, 1e8 + (1 - 1e8) gives 0 instead of 1.
float lerp(float a, float b, float t) {
    return t >= 1.0f ? b : a + (b - a) * t;
}
}  // namespace

MoveTo* MoveTo::create(float duration, Vec2 position) {
    return autoreleased(new MoveTo(duration, position));
}
void MoveTo::onStart() {
    from_ = target_->getPosition();
}
void MoveTo::update(float t) {
    target_->setPosition(Vec2(lerp(from_.x, to_.x, t), lerp(from_.y, to_.y, t)));
}

ScaleTo* ScaleTo::create(float duration, float scale) {
    return autoreleased(new ScaleTo(duration, scale, scale));
}
ScaleTo* ScaleTo::create(float duration, float scaleX, float scaleY) {
    return autoreleased(new ScaleTo(duration, scaleX, scaleY));
}
void ScaleTo::onStart() {
    fromX_ = target_->getScaleX();
    fromY_ = target_->getScaleY();
}
void ScaleTo::update(float t) {
    target_->setScaleX(lerp(fromX_, toX_, t));
    target_->setScaleY(lerp(fromY_, toY_, t));
}

RotateBy* RotateBy::create(float duration, float degrees) {
    return autoreleased(new RotateBy(duration, degrees));
}
void RotateBy::onStart() {
    from_ = target_->getRotation();
}
void RotateBy::update(float t) {
    // The sum is not wrapped here: from 350 by 20 degrees, the last update sets 370.
    target_->setRotation(from_ + delta_ * std::min(t, 1.0f));
}

FadeTo* FadeTo::create(float duration, int opacity) {
    return autoreleased(new FadeTo(duration, std::clamp(opacity, 0, 255)));
}
void FadeTo::onStart() {
    from_ = target_->getOpacity();
}
void FadeTo::update(float t) {
    float v = lerp(static_cast<float>(from_), static_cast<float>(to_), t);
    // Rounds to nearest, halves away from zero: fading 255 to 0 at t = 0.5 gives 127.5, set as
    // 128. The clamp keeps the narrowing cast in range.
    target_->setOpacity(static_cast<std::uint8_t>(std::clamp(std::lround(v), 0L, 255L)));
}

FadeIn* FadeIn::create(float duration) {
    return autoreleased(new FadeIn(duration));
}
FadeOut* FadeOut::create(float duration) {
    return autoreleased(new FadeOut(duration));
}

DelayTime* DelayTime::create(float duration) {
    return autoreleased(new DelayTime(duration));
}

}  // namespace engine
