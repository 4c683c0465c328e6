/*
 * Walks the steps with a single index: onStep starts the current step when its turn comes,
 * advances it and hands the leftover seconds to the next.
 */
#include "engine/actions/Sequence.h"

#include "engine/core/Log.h"

namespace engine {

Sequence* Sequence::create(std::initializer_list<Action*> steps) {
    return createWithSteps(std::vector<Action*>(steps));
}

Sequence* Sequence::createWithSteps(const std::vector<Action*>& steps) {
    double total = 0.0;
    for (Action* s : steps) {
        if (s == nullptr) {
            log("Sequence: a null step; no sequence made");
            return nullptr;
        }
        total += s->getDuration();
    }
    if (steps.empty()) {
        log("Sequence: no steps; no sequence made");
        return nullptr;
    }
    // The total only feeds getDuration(); onStep ends when the last step does, whatever the sum
    // says.
    auto* seq = new Sequence(total);
    seq->steps_.reserve(steps.size());
    for (Action* s : steps) {
        seq->steps_.emplace_back(s);
    }
    return autoreleased(seq);
}

void Sequence::onStart() {
    index_ = 0;
    stepStarted_ = false;
}

double Sequence::onStep(double dt) {
    double left = dt;
    while (index_ < steps_.size()) {
        Action* current = steps_[index_].get();
        if (!stepStarted_) {
            // Set before the start, so that a stop coming from the step's start hook reaches this
            // step through onStop. Starting this late lets a step read the values its predecessors
            // left on the node.
            stepStarted_ = true;
            current->startWithTarget(target_);
        }
        double rest = current->step(left);
        // A step (a CallFunc) may have stopped this sequence.
        if (!isRunning() || rest < 0.0) {
            return -1.0;
        }
        // A 0.3 s delay stepped by 0.4 leaves 0.1, which the following step receives in the same
        // call.
        left = rest;
        ++index_;
        stepStarted_ = false;
    }
    return left;
}

void Sequence::onStop() {
    if (index_ < steps_.size() && stepStarted_) {
        steps_[index_]->stop();
    }
    index_ = steps_.size();
}

}  // namespace engine
