#pragma once
// RepeatForever: restarts its action each time it ends, keeping the phase
// (time left over goes into the next round). It never ends by itself. An
// action of no duration repeats once a frame.

#include "engine/actions/Action.h"
#include "engine/core/RefPtr.h"

namespace engine {

class RepeatForever : public Action {
  public:
    static RepeatForever* create(Action* action);

  protected:
    explicit RepeatForever(Action* action) : Action(0.0), inner_(action) {}
    void onStart() override;
    double onStep(double dt) override;
    void onStop() override;

  private:
    RefPtr<Action> inner_;
};

}  // namespace engine
