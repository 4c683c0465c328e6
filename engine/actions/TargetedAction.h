#pragma once
// TargetedAction: runs an action on another node than the one it runs on,
// as one step of a sequence (the ready/go sign of a bar's sequence). The
// other node is retained while the targeted action exists.

#include "engine/actions/Action.h"
#include "engine/core/RefPtr.h"

namespace engine {

class Node;

class TargetedAction : public Action {
  public:
    /// Null when either is null.
    static TargetedAction* create(Node* target, Action* action);

    Node* getForcedTarget() const { return forced_.get(); }

  protected:
    TargetedAction(Node* target, Action* action);
    void onStart() override;
    double onStep(double dt) override;
    void onStop() override;

  private:
    RefPtr<Node> forced_;
    RefPtr<Action> inner_;
};

}  // namespace engine
