#pragma once
// TouchDispatcher: delivers one touch at a time to one-by-one listeners.
// Owned by the Director.
//
// Order for a new touch: fixed priorities below 0 (lowest first), then the
// scene-graph listeners, front-most node first (the reverse of drawing
// order), then fixed priorities above 0. Scene-graph listeners are reached
// only when their node is in the running scene and visible with all its
// ancestors, checked again before every delivery.
//
// Safe by design: listeners (and nodes) may be added or removed from any
// handler. A listener removed during a dispatch gets nothing more; one
// added during a dispatch takes part from the next touch on.
//
// Backends call handleFrameTouch (window pixels); tests go through the
// headless window, which calls the same entry. Main thread only.

#include <cstdint>
#include <vector>

#include "engine/core/RefPtr.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchListener.h"
#include "engine/math/Vec2.h"

namespace engine {

class Node;

enum class TouchPhase { Began, Moved, Ended, Cancelled };

class TouchDispatcher {
  public:
    /// Registers `listener` (retained) for `node` (not retained). A
    /// listener registers once; a second registration is refused.
    void addListenerWithSceneGraphPriority(TouchListener* listener, Node* node);
    /// `priority` must not be 0 (0 is the scene graph's).
    void addListenerWithFixedPriority(TouchListener* listener, int priority);
    void removeListener(TouchListener* listener);
    void removeListenersForNode(const Node* node);
    void removeAllListeners();
    std::size_t getListenerCount() const;

    /// The backend entry: a touch at a window pixel (origin top-left).
    void handleFrameTouch(TouchPhase phase, int id, Vec2 framePoint);
    /// The same in design coordinates.
    void handleTouch(TouchPhase phase, int id, Vec2 designPoint);

    bool hasActiveTouch() const { return active_; }
    /// Sends cancelled to the claiming listeners and forgets the touch.
    void cancelActiveTouch();

  private:
    void began(int id, Vec2 point);
    void follow(TouchPhase phase, Vec2 point);
    void collect();
    void collectNode(Node* node);
    void release(TouchListener& listener);
    static bool deliverable(const TouchListener& listener);
    void sweep();

    std::vector<RefPtr<TouchListener>> listeners_;
    std::vector<RefPtr<TouchListener>> order_;    // built for each new touch
    std::vector<RefPtr<TouchListener>> claimed_;  // claimers of the active touch
    std::vector<RefPtr<TouchListener>> delivering_;
    std::vector<Node*> nodes_;  // listening nodes in drawing order
    Touch touch_;
    unsigned long long nextOrder_ = 0;
    int dispatching_ = 0;
    bool active_ = false;
};

}  // namespace engine
