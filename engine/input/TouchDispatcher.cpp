/*
 * Follows a single touch from press to release and hands it to listeners in priority order. A
 * press builds a fresh delivery order, asks each listener in turn and remembers the ones that
 * claim; later phases go to those claimers alone. While handlers run, dispatching_ is above zero,
 * so removals only clear registered_ and sweep() drops the entries once it is back to zero. Every
 * delivery tests the listener again, since an earlier handler may have removed, disabled or hidden
 * it.
 */
#include "engine/input/TouchDispatcher.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/scene/Node.h"

namespace engine {

void TouchDispatcher::addListenerWithSceneGraphPriority(TouchListener* listener, Node* node) {
    if (listener == nullptr || node == nullptr || listener->registered_) {
        log("TouchDispatcher: listener refused (null, no node, or registered already)");
        return;
    }
    listener->node_ = node;
    listener->fixedPriority_ = 0;
    listener->order_ = nextOrder_++;
    listener->registered_ = true;
    // The count lets collectNode() spot listening nodes without searching listeners_; release()
    // must undo it exactly once.
    ++node->touchListeners_;
    listeners_.emplace_back(listener);
}

void TouchDispatcher::addListenerWithFixedPriority(TouchListener* listener, int priority) {
    if (listener == nullptr || priority == 0 || listener->registered_) {
        log("TouchDispatcher: listener refused (null, priority 0, or registered already)");
        return;
    }
    listener->node_ = nullptr;
    listener->fixedPriority_ = priority;
    listener->order_ = nextOrder_++;
    listener->registered_ = true;
    listeners_.emplace_back(listener);
}

// Undoes a registration without touching the vectors, so callers may loop over them. A second call
// returns early, which keeps the node's count from dropping twice.
void TouchDispatcher::release(TouchListener& listener) {
    if (!listener.registered_) {
        return;
    }
    listener.registered_ = false;
    if (listener.node_ != nullptr) {
        --listener.node_->touchListeners_;
        listener.node_ = nullptr;
    }
}

void TouchDispatcher::sweep() {
    if (dispatching_ > 0) {
        return;
    }
    auto gone = [](const RefPtr<TouchListener>& l) { return !l->registered_; };
    listeners_.erase(std::remove_if(listeners_.begin(), listeners_.end(), gone), listeners_.end());
    // claimed_ is swept too, or it would keep a removed listener alive until the touch ends.
    claimed_.erase(std::remove_if(claimed_.begin(), claimed_.end(), gone), claimed_.end());
}

void TouchDispatcher::removeListener(TouchListener* listener) {
    if (listener == nullptr) {
        return;
    }
    release(*listener);
    sweep();
}

void TouchDispatcher::removeListenersForNode(const Node* node) {
    for (auto& l : listeners_) {
        if (l->node_ == node) {
            release(*l);
        }
    }
    sweep();
}

void TouchDispatcher::removeAllListeners() {
    for (auto& l : listeners_) {
        release(*l);
    }
    sweep();
}

std::size_t TouchDispatcher::getListenerCount() const {
    // Counts by flag, because entries removed during a dispatch are still in the vector.
    return static_cast<std::size_t>(
        std::count_if(listeners_.begin(), listeners_.end(),
                      [](const RefPtr<TouchListener>& l) { return l->registered_; }));
}

void TouchDispatcher::handleFrameTouch(TouchPhase phase, int id, Vec2 framePoint) {
    handleTouch(phase, id, Director::getInstance().convertFrameToDesign(framePoint));
}

void TouchDispatcher::handleTouch(TouchPhase phase, int id, Vec2 point) {
    if (dispatching_ > 0) {
        log("TouchDispatcher: a touch was injected from inside a touch handler; ignored");
        return;
    }
    if (phase == TouchPhase::Began) {
        // With id 7 active, a press of id 8 is dropped, and so are its later moves and its end, as
        // they fail the id test below.
        if (!active_) {
            began(id, point);
        }
        return;
    }
    if (active_ && id == touch_.id_) {
        follow(phase, point);
    }
}

bool TouchDispatcher::deliverable(const TouchListener& l) {
    if (!l.registered_ || !l.enabled_) {
        return false;
    }
    if (l.node_ == nullptr) {
        return l.fixedPriority_ != 0;
    }
    const Node* node = l.node_;
    if (!node->isRunning() || !node->isVisibleInHierarchy()) {
        return false;
    }
    // Climbs to the top of the tree, because a node can be running in a scene other than the
    // current one.
    const Node* root = node;
    while (root->getParent() != nullptr) {
        root = root->getParent();
    }
    return root == Director::getInstance().getRunningScene();
}

void TouchDispatcher::collectNode(Node* node) {
    if (!node->isVisible()) {
        return;
    }
    const std::vector<Node*>& children = node->getChildren();
    // Splits the children where drawing does: those below 0 come before the node, the rest after
    // it. With z orders -1, 0 and 2 the result is child -1, the node, child 0, child 2. The loop
    // stops at the first z of 0 or more, so it relies on children sorted by z.
    std::size_t i = 0;
    for (; i < children.size() && children[i]->getLocalZOrder() < 0; ++i) {
        collectNode(children[i]);
    }
    if (node->touchListeners_ > 0) {
        nodes_.push_back(node);
    }
    for (; i < children.size(); ++i) {
        collectNode(children[i]);
    }
}

void TouchDispatcher::collect() {
    order_.clear();
    nodes_.clear();
    std::vector<TouchListener*> fixed;
    for (auto& l : listeners_) {
        if (l->registered_ && l->node_ == nullptr) {
            fixed.push_back(l.get());
        }
    }
    // std::sort is not stable, so equal priorities are separated by registration order. Priorities
    // 5, -2 and -10 become -10, -2, 5, and the scene graph goes in before the 5.
    std::sort(fixed.begin(), fixed.end(), [](const TouchListener* a, const TouchListener* b) {
        return a->fixedPriority_ != b->fixedPriority_ ? a->fixedPriority_ < b->fixedPriority_
                                                      : a->order_ < b->order_;
    });
    auto it = fixed.begin();
    for (; it != fixed.end() && (*it)->fixedPriority_ < 0; ++it) {
        order_.emplace_back(*it);
    }
    if (Scene* scene = Director::getInstance().getRunningScene()) {
        collectNode(scene);
    }
    // Walks the drawing order backwards to reach the front-most node first; listeners on one node
    // keep their registration order.
    for (auto n = nodes_.rbegin(); n != nodes_.rend(); ++n) {
        for (auto& l : listeners_) {
            if (l->registered_ && l->node_ == *n) {
                order_.push_back(l);
            }
        }
    }
    for (; it != fixed.end(); ++it) {
        order_.emplace_back(*it);
    }
}

void TouchDispatcher::began(int id, Vec2 point) {
    touch_.id_ = id;
    touch_.location_ = touch_.previous_ = touch_.start_ = point;
    active_ = true;
    claimed_.clear();
    collect();
    // order_ may be rebuilt by nothing else during this dispatch; handlers
    // only mark listeners, so walking it by index is safe.
    std::vector<RefPtr<TouchListener>> order = std::move(order_);
    ++dispatching_;
    for (auto& l : order) {
        if (!deliverable(*l) || !l->onTouchBegan) {
            continue;
        }
        auto call = l->onTouchBegan;  // the handler may reassign itself
        bool claimed = call(touch_);
        // A handler that removes its own listener loses the claim, and its swallow setting no
        // longer stops the walk.
        if (claimed && l->registered_) {
            claimed_.push_back(l);
            if (l->swallow_) {
                break;
            }
        }
    }
    --dispatching_;
    // Gives the emptied vector back to order_ so its storage serves the next touch.
    order.clear();
    order_ = std::move(order);
    sweep();
}

void TouchDispatcher::follow(TouchPhase phase, Vec2 point) {
    touch_.previous_ = touch_.location_;
    touch_.location_ = point;
    // Handlers run over a copy, because claimed_ is cleared just below and can change while they
    // run.
    delivering_ = claimed_;
    bool last = phase == TouchPhase::Ended || phase == TouchPhase::Cancelled;
    if (last) {
        // The touch is over before its last handlers run, so hasActiveTouch() is already false
        // inside them.
        active_ = false;
        claimed_.clear();
    }
    ++dispatching_;
    for (auto& l : delivering_) {
        if (!deliverable(*l)) {
            continue;
        }
        const auto& handler = phase == TouchPhase::Moved   ? l->onTouchMoved
                              : phase == TouchPhase::Ended ? l->onTouchEnded
                                                           : l->onTouchCancelled;
        if (handler) {
            auto call = handler;  // the handler may reassign itself
            call(touch_);
        }
    }
    --dispatching_;
    delivering_.clear();
    sweep();
}

void TouchDispatcher::cancelActiveTouch() {
    if (active_ && dispatching_ == 0) {
        // Reuses the last location, so a cancelled handler sees a delta of zero. From inside a
        // handler this step is skipped and the touch is just forgotten.
        follow(TouchPhase::Cancelled, touch_.location_);
    }
    active_ = false;
    claimed_.clear();
}

}  // namespace engine
