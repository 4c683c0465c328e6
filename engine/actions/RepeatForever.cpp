/*
 * Loops over one inner action, starting it again within the same step for as long as time is left.
 */
#include "engine/actions/RepeatForever.h"

#include "engine/core/Log.h"

namespace engine {

RepeatForever* RepeatForever::create(Action* action) {
    if (action == nullptr) {
        log("RepeatForever: null action");
        return nullptr;
    }
    return autoreleased(new RepeatForever(action));
}

void RepeatForever::onStart() {
    inner_->startWithTarget(target_);
}

double RepeatForever::onStep(double dt) {
    double left = dt;
    // With an inner duration of 0.4 and dt 1.0, two rounds end and the third receives 0.2.
    for (;;) {
        double rest = inner_->step(left);
        if (!isRunning() || rest < 0.0) {
            return -1.0;
        }
        inner_->startWithTarget(target_);
        // An inner action without duration ends in every step, so looping on would never return.
        if (!isRunning() || inner_->getDuration() <= kTimeEpsilon) {
            return -1.0;
        }
        left = rest;
    }
}

void RepeatForever::onStop() {
    inner_->stop();
}

}  // namespace engine
