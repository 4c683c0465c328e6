/*
 * Forwards start, step and stop to an inner action, which is started on the stored node instead of
 * target_.
 */
#include "engine/actions/TargetedAction.h"

#include "engine/core/Log.h"
#include "engine/scene/Node.h"

namespace engine {

// Reads the action's duration at once, so create has to reject null before constructing.
TargetedAction::TargetedAction(Node* target, Action* action)
    : Action(action->getDuration()), forced_(target), inner_(action) {}

TargetedAction* TargetedAction::create(Node* target, Action* action) {
    if (target == nullptr || action == nullptr) {
        log("TargetedAction: null target or action");
        return nullptr;
    }
    return autoreleased(new TargetedAction(target, action));
}

void TargetedAction::onStart() {
    inner_->startWithTarget(forced_.get());
}

double TargetedAction::onStep(double dt) {
    double left = inner_->step(dt);
    // The inner leftover passes on to an enclosing sequence, unless the inner step stopped this
    // action.
    return isRunning() ? left : -1.0;
}

void TargetedAction::onStop() {
    inner_->stop();
}

}  // namespace engine
