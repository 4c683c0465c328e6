#pragma once
// ProgressTo: a ProgressTimer's percentage from its current value to a
// given one (0–100). On any other kind of node it does nothing.

#include "engine/actions/Action.h"

namespace engine {

class ProgressTo : public Action {
  public:
    static ProgressTo* create(float duration, float percentage);

  protected:
    ProgressTo(float duration, float to) : Action(duration), to_(to) {}
    void onStart() override;
    void update(float t) override;

  private:
    float from_ = 0.0f;
    float to_;
};

}  // namespace engine
