/*
 * Keeps an action's clock and its running and done state: step passes the delta to the virtual
 * onStep and takes a result of zero or more as the end.
 */
#include "engine/actions/Action.h"

#include <algorithm>

namespace engine {

void Action::startWithTarget(Node* target) {
    target_ = target;
    elapsed_ = 0.0;
    running_ = true;
    done_ = false;
    onStart();
}

double Action::step(double dt) {
    if (!running_) {
        return -1.0;
    }
    double left = onStep(std::max(0.0, dt));
    if (left < 0.0 || !running_) {
        return -1.0;
    }
    running_ = false;
    done_ = true;
    target_ = nullptr;
    return left;
}

void Action::stop() {
    if (running_) {
        running_ = false;
        onStop();
    }
    target_ = nullptr;
}

double Action::onStep(double dt) {
    elapsed_ += dt;
    // Durations near 0 end here too, which keeps the division below away from a zero divisor. With
    // duration 0.4 and elapsed 0.5, about 0.1 is returned.
    if (duration_ <= kTimeEpsilon || elapsed_ >= duration_ - kTimeEpsilon) {
        update(1.0f);
        return std::max(0.0, elapsed_ - duration_);
    }
    update(static_cast<float>(elapsed_ / duration_));
    return -1.0;
}

}  // namespace engine
