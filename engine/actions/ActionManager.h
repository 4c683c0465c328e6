#pragma once
// ActionManager: the running actions of all nodes, advanced once a frame by
// the Director (after the timers). Owned by the Director; nodes reach it
// through Node::runAction and friends.
//
// Safe by design: an action (a CallFunc step, say) may start or stop any
// actions, its own node's and its own included, and may remove or destroy
// nodes. A stopped action never advances again, not even later in the same
// frame; an action started during a frame first advances in the next one.
// Actions of a node that is not running are paused; destroying a node
// stops its actions. Main thread only.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/core/RefPtr.h"

namespace engine {

class Node;

class ActionManager {
  public:
    /// Starts `action` on `target` (retained until it ends or is stopped).
    /// Refused (logged) when the action is null or already running.
    void addAction(Action* action, Node* target, bool paused);
    void removeAction(Action* action);
    void removeAllActionsFromTarget(const Node* target);
    void removeActionByTag(int tag, const Node* target);
    Action* getActionByTag(int tag, const Node* target) const;
    std::size_t getNumberOfRunningActionsInTarget(const Node* target) const;
    std::size_t getNumberOfRunningActions() const;
    /// Whether an action of a running (not paused) target is in progress and
    /// needs frames (Action::needsFrames).
    bool hasActiveActions() const;

    void pauseTarget(const Node* target);
    void resumeTarget(const Node* target);

    /// The Director: a new frame begins (actions started from now on wait
    /// for the next frame's advance).
    void beginFrame() { ++frame_; }
    /// The Director: advances every running action by dt.
    void update(float dt);
    /// Stops everything (tests).
    void removeAllActions();

  private:
    struct Entry {
        RefPtr<Action> action;
        const Node* target = nullptr;
        std::uint64_t frame = 0;  // the frame in which it was started
        bool paused = false;
        bool dead = false;
    };

    void kill(Entry& entry);
    void sweep();

    std::vector<Entry> entries_;
    std::uint64_t frame_ = 0;
    bool updating_ = false;
};

}  // namespace engine
