#pragma once
// Node: the element of the scene graph.
//
// Ownership: a parent retains its children; removing a child releases it.
// Running state: a node is running while it is part of the running scene;
// onEnter/onExit follow it (parents before children on enter, children
// before parents on exit). Its timers run only while it is running and are
// removed when it is destroyed. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/scheduler/Scheduler.h"

namespace engine {

class Node : public Ref {
public:
    static Node* create();

    // --- tree ---
    /// Adds `child` (retained). A child that already has a parent is refused.
    void addChild(Node* child);
    void addChild(Node* child, int localZOrder);
    void addChild(Node* child, int localZOrder, int tag);
    void addChild(Node* child, int localZOrder, const std::string& name);
    void removeChild(Node* child, bool cleanup = true);
    void removeFromParent();
    void removeFromParentAndCleanup(bool cleanup);
    void removeAllChildren();
    void removeChildByTag(int tag);
    void removeChildByName(const std::string& name);

    Node* getParent() const { return parent_; }
    /// Children in drawing order: local z-order, then the order they were added.
    const std::vector<Node*>& getChildren() const;
    std::size_t getChildrenCount() const { return children_.size(); }
    Node* getChildByName(const std::string& name) const;
    Node* getChildByTag(int tag) const;
    template <typename T>
    T* getChildByName(const std::string& name) const {
        return dynamic_cast<T*>(getChildByName(name));
    }

    const std::string& getName() const { return name_; }
    void setName(const std::string& name) { name_ = name; }
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    int getLocalZOrder() const { return localZOrder_; }
    void setLocalZOrder(int z);

    // --- visibility (virtual: overlays hook it) ---
    virtual void setVisible(bool visible) { visible_ = visible; }
    bool isVisible() const { return visible_; }

    // --- running state ---
    bool isRunning() const { return running_; }
    virtual void onEnter();
    virtual void onExit();
    /// Stops the node's timers (and, with the scene graph, its actions).
    virtual void cleanup();

    // --- timers, on the Director's scheduler, paused while not running ---
    void schedule(const std::string& key, Scheduler::Callback callback, float interval,
                  unsigned repeat = Scheduler::kRepeatForever, float delay = 0.0f);
    void scheduleOnce(const std::string& key, Scheduler::Callback callback, float delay);
    void unschedule(const std::string& key);
    void unscheduleAllCallbacks();
    bool isScheduled(const std::string& key) const;

protected:
    Node();
    ~Node() override;
    virtual bool init() { return true; }

private:
    void sortChildren() const;

    Node* parent_ = nullptr;
    mutable std::vector<Node*> children_;
    mutable bool childrenDirty_ = false;
    std::string name_;
    int tag_ = -1;
    int localZOrder_ = 0;
    std::uint64_t arrival_ = 0;
    bool visible_ = true;
    bool running_ = false;
};

}  // namespace engine
