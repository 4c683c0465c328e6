#pragma once
// Sequence: steps run one after another; time left over when a step ends
// goes on to the next in the same frame, and instant steps (Show, CallFunc)
// run at once. Stopping a sequence midway stops its current step and runs
// none of the later ones, also when a step stops the sequence itself.

#include <initializer_list>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/core/RefPtr.h"

namespace engine {

class Sequence : public Action {
  public:
    /// Null when `steps` is empty or holds a null step.
    static Sequence* create(std::initializer_list<Action*> steps);
    static Sequence* createWithSteps(const std::vector<Action*>& steps);

    std::size_t getStepCount() const { return steps_.size(); }

  protected:
    explicit Sequence(double duration) : Action(duration) {}
    void onStart() override;
    double onStep(double dt) override;
    void onStop() override;

  private:
    std::vector<RefPtr<Action>> steps_;
    std::size_t index_ = 0;
    bool stepStarted_ = false;
};

}  // namespace engine
