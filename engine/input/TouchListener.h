#pragma once
// TouchListener: one-by-one touch handlers. onTouchBegan claims the touch
// by returning true; only a claiming listener then gets moved, ended or
// cancelled for that touch. A swallowing listener that claims keeps the
// touch from the listeners behind it. Register it with the TouchDispatcher
// (scene-graph priority: attached to a node; or a fixed priority).
// Main thread only.

#include <functional>

#include "engine/core/Ref.h"
#include "engine/input/Touch.h"

namespace engine {

class Node;

class TouchListener : public Ref {
  public:
    static TouchListener* create();

    std::function<bool(const Touch&)> onTouchBegan;
    std::function<void(const Touch&)> onTouchMoved;
    std::function<void(const Touch&)> onTouchEnded;
    std::function<void(const Touch&)> onTouchCancelled;

    void setSwallowTouches(bool swallow) { swallow_ = swallow; }
    bool isSwallowTouches() const { return swallow_; }
    /// A disabled listener is skipped (it keeps its registration).
    void setEnabled(bool enabled) { enabled_ = enabled; }
    bool isEnabled() const { return enabled_; }

    bool isRegistered() const { return registered_; }
    /// The node of a scene-graph listener (null for fixed priority).
    Node* getNode() const { return node_; }
    int getFixedPriority() const { return fixedPriority_; }

  protected:
    TouchListener() = default;

  private:
    friend class TouchDispatcher;
    Node* node_ = nullptr;  // cleared when the node is destroyed
    int fixedPriority_ = 0;
    unsigned long long order_ = 0;
    bool swallow_ = false;
    bool enabled_ = true;
    bool registered_ = false;
};

}  // namespace engine
