/*
 * Moves a ProgressTimer's percentage from the value read at start to a goal clamped on creation.
 */
#include "engine/actions/ProgressTo.h"

#include <algorithm>

#include "engine/scene/ProgressTimer.h"

namespace engine {

ProgressTo* ProgressTo::create(float duration, float percentage) {
    return autoreleased(new ProgressTo(duration, std::clamp(percentage, 0.0f, 100.0f)));
}

void ProgressTo::onStart() {
    if (auto* timer = dynamic_cast<ProgressTimer*>(target_)) {
        from_ = timer->getPercentage();
    }
}

void ProgressTo::update(float t) {
    if (auto* timer = dynamic_cast<ProgressTimer*>(target_)) {
        // From 20 to 80, t = 0.25 sets 35; the end sets the goal itself, free of rounding.
        timer->setPercentage(t >= 1.0f ? to_ : from_ + (to_ - from_) * t);
    }
}

}  // namespace engine
