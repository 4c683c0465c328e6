#pragma once
// Instant actions: they take no time and act once, in the frame their turn
// comes (Show, Hide, CallFunc).

#include <functional>

#include "engine/actions/Action.h"

namespace engine {

/// setVisible(true) on the node (the virtual one, so overlays see it).
class Show : public Action {
  public:
    static Show* create();

  protected:
    Show() : Action(0.0) {}
    void update(float t) override;
};

/// setVisible(false) on the node.
class Hide : public Action {
  public:
    static Hide* create();

  protected:
    Hide() : Action(0.0) {}
    void update(float t) override;
};

/// Calls a function. The function may start or stop any action, including
/// the sequence it belongs to, and may remove its node.
class CallFunc : public Action {
  public:
    static CallFunc* create(std::function<void()> function);

  protected:
    explicit CallFunc(std::function<void()> f) : Action(0.0), function_(std::move(f)) {}
    void update(float t) override;

  private:
    std::function<void()> function_;
};

}  // namespace engine
