#include "engine/scene/Node.h"

#include <algorithm>

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/core/RefPtr.h"

namespace engine {
namespace {
std::uint64_t nextArrival() {
    static std::uint64_t counter = 0;
    return ++counter;
}
}  // namespace

Node::Node() = default;

Node::~Node() {
    Director::getInstance().getScheduler().unscheduleAll(this);
    for (Node* child : children_) {
        child->parent_ = nullptr;
        child->release();
    }
}

Node* Node::create() {
    auto* node = new Node();
    return autoreleased(node, node->init());
}

void Node::addChild(Node* child) { addChild(child, child != nullptr ? child->localZOrder_ : 0); }

void Node::addChild(Node* child, int localZOrder) {
    if (child == nullptr) {
        log("Node::addChild: null child ignored");
        return;
    }
    if (child->parent_ != nullptr || child == this) {
        log("Node::addChild: '%s' already has a parent", child->name_.c_str());
        return;
    }
    child->retain();
    child->parent_ = this;
    child->localZOrder_ = localZOrder;
    child->arrival_ = nextArrival();
    children_.push_back(child);
    childrenDirty_ = true;
    if (running_) {
        child->onEnter();
    }
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (child != nullptr) {
        child->tag_ = tag;
    }
    addChild(child, localZOrder);
}

void Node::addChild(Node* child, int localZOrder, const std::string& name) {
    if (child != nullptr) {
        child->name_ = name;
    }
    addChild(child, localZOrder);
}

void Node::removeChild(Node* child, bool cleanupChild) {
    auto it = std::find(children_.begin(), children_.end(), child);
    if (child == nullptr || it == children_.end()) {
        return;
    }
    // Keep the child alive through its exit hooks even if they drop
    // the last outside reference.
    RefPtr<Node> keep(child);
    children_.erase(it);
    if (child->running_) {
        child->onExit();
    }
    if (cleanupChild) {
        child->cleanup();
    }
    child->parent_ = nullptr;
    child->release();
}

void Node::removeFromParent() { removeFromParentAndCleanup(true); }

void Node::removeFromParentAndCleanup(bool cleanupNode) {
    if (parent_ != nullptr) {
        parent_->removeChild(this, cleanupNode);
    }
}

void Node::removeAllChildren() {
    while (!children_.empty()) {
        removeChild(children_.back(), true);
    }
}

void Node::removeChildByTag(int tag) { removeChild(getChildByTag(tag), true); }

void Node::removeChildByName(const std::string& name) { removeChild(getChildByName(name), true); }

void Node::sortChildren() const {
    if (!childrenDirty_) {
        return;
    }
    std::stable_sort(children_.begin(), children_.end(), [](const Node* a, const Node* b) {
        if (a->localZOrder_ != b->localZOrder_) {
            return a->localZOrder_ < b->localZOrder_;
        }
        return a->arrival_ < b->arrival_;
    });
    childrenDirty_ = false;
}

const std::vector<Node*>& Node::getChildren() const {
    sortChildren();
    return children_;
}

Node* Node::getChildByName(const std::string& name) const {
    for (Node* child : children_) {
        if (child->name_ == name) {
            return child;
        }
    }
    return nullptr;
}

Node* Node::getChildByTag(int tag) const {
    for (Node* child : children_) {
        if (child->tag_ == tag) {
            return child;
        }
    }
    return nullptr;
}

void Node::setLocalZOrder(int z) {
    if (z == localZOrder_) {
        return;
    }
    localZOrder_ = z;
    if (parent_ != nullptr) {
        parent_->childrenDirty_ = true;
    }
}

void Node::onEnter() {
    running_ = true;
    Director::getInstance().getScheduler().resumeTarget(this);
    // A hook may add or remove children: walk a snapshot, keep each alive,
    // and skip those that left meanwhile.
    std::vector<RefPtr<Node>> snapshot;
    snapshot.reserve(children_.size());
    for (Node* child : getChildren()) {
        snapshot.emplace_back(child);
    }
    for (const auto& child : snapshot) {
        if (child->parent_ == this && !child->running_) {
            child->onEnter();
        }
    }
}

void Node::onExit() {
    std::vector<RefPtr<Node>> snapshot;
    snapshot.reserve(children_.size());
    for (Node* child : getChildren()) {
        snapshot.emplace_back(child);
    }
    for (const auto& child : snapshot) {
        if (child->parent_ == this && child->running_) {
            child->onExit();
        }
    }
    Director::getInstance().getScheduler().pauseTarget(this);
    running_ = false;
}

void Node::cleanup() {
    unscheduleAllCallbacks();
    for (Node* child : children_) {
        child->cleanup();
    }
}

void Node::schedule(const std::string& key, Scheduler::Callback callback, float interval,
                    unsigned repeat, float delay) {
    Director::getInstance().getScheduler().schedule(this, key, std::move(callback), interval,
                                                    repeat, delay, !running_);
}

void Node::scheduleOnce(const std::string& key, Scheduler::Callback callback, float delay) {
    Director::getInstance().getScheduler().scheduleOnce(this, key, std::move(callback), delay,
                                                        !running_);
}

void Node::unschedule(const std::string& key) {
    Director::getInstance().getScheduler().unschedule(this, key);
}

void Node::unscheduleAllCallbacks() { Director::getInstance().getScheduler().unscheduleAll(this); }

bool Node::isScheduled(const std::string& key) const {
    return Director::getInstance().getScheduler().isScheduled(this, key);
}

}  // namespace engine
