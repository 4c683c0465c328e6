/*
 * Keeps a tree in which a parent holds one reference to each child and a child points back without
 * owning. Entering and leaving the scene walk the tree and resume or pause the scheduler and
 * action manager for each node; cleanup() removes that work for good. Setters drop the cached
 * local matrix where needed and ask for a redraw. A frame starts at visit(), which combines
 * transform and opacity on the way down and calls draw() between the children behind and those in
 * front.
 */
#include "engine/scene/Node.h"

#include <algorithm>
#include <cmath>
#include <numbers>

#include "engine/actions/Action.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/core/RefPtr.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/RenderQueue.h"

namespace engine {
namespace {
// One counter serves all parents and only grows, so a child that is removed and added again sorts
// after its siblings of equal z.
std::uint64_t nextArrival() {
    static std::uint64_t counter = 0;
    return ++counter;
}
}  // namespace

Node::Node() = default;

Node::~Node() {
    Director& director = Director::getInstance();
    director.getScheduler().unscheduleAll(this);
    director.getActionManager().removeAllActionsFromTarget(this);
    if (touchListeners_ > 0) {
        director.getTouchDispatcher().removeListenersForNode(this);
    }
    // Children may outlive this node through other references, so their back pointer is cleared
    // before the release.
    for (Node* child : children_) {
        child->parent_ = nullptr;
        child->release();
    }
}

Node* Node::create() {
    auto* node = new Node();
    return autoreleased(node, node->init());
}

void Node::addChild(Node* child) {
    addChild(child, child != nullptr ? child->localZOrder_ : 0);
}

void Node::addChild(Node* child, int localZOrder) {
    if (child == nullptr) {
        log("Node::addChild: null child ignored");
        return;
    }
    // A child is never moved from one parent to another: it must be removed from the old one
    // first.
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
    // Entering comes last, so the child's hook finds its parent, z-order and list entry in place.
    if (running_) {
        child->onEnter();
    }
}

void Node::addChild(Node* child, int localZOrder, int tag) {
    if (child != nullptr) {
        // Set before the add, so the child's onEnter() can already read it.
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
    // Erased before the hooks run: a hook that calls removeFromParent() then finds nothing here
    // and returns, and the list's reference is released once. parent_ stays set until both hooks
    // are done, so they can still reach the parent.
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

void Node::removeFromParent() {
    removeFromParentAndCleanup(true);
}

void Node::removeFromParentAndCleanup(bool cleanupNode) {
    if (parent_ != nullptr) {
        parent_->removeChild(this, cleanupNode);
    }
}

void Node::removeAllChildren() {
    // The list is read afresh on each round because exit hooks may change it; taking the last
    // child also spares shifting the others.
    while (!children_.empty()) {
        removeChild(children_.back(), true);
    }
}

void Node::removeChildByTag(int tag) {
    // An unknown tag gives null, which removeChild() ignores.
    removeChild(getChildByTag(tag), true);
}

void Node::removeChildByName(const std::string& name) {
    removeChild(getChildByName(name), true);
}

// Sorts only when an add or a z change has set the flag, so many adds in a row cost one sort.
// Arrival breaks ties: (z, arrival) pairs (0, 1), (-1, 2), (0, 3) become (-1, 2), (0, 1), (0, 3).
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

// Returns the live list in drawing order. Adding or removing a child invalidates iterators into
// it, so copy it before running code that may do so.
const std::vector<Node*>& Node::getChildren() const {
    sortChildren();
    return children_;
}

Node* Node::getChildByName(const std::string& name) const {
    // Looks at direct children only and does not sort first, so among equal names the current
    // storage order decides.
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
    // The arrival number stays, so a node raised from 0 to 5 and put back to 0 regains its old
    // place among its equals.
    localZOrder_ = z;
    if (parent_ != nullptr) {
        parent_->childrenDirty_ = true;
    }
    markDirty();
}

void Node::onEnter() {
    // Set first: markDirty() does nothing on a node that is not running, and children added by a
    // hook during the walk below must enter at once.
    running_ = true;
    markDirty();
    Director::getInstance().getScheduler().resumeTarget(this);
    Director::getInstance().getActionManager().resumeTarget(this);
    // A hook may add or remove children: walk a snapshot, keep each alive,
    // and skip those that left meanwhile.
    std::vector<RefPtr<Node>> snapshot;
    snapshot.reserve(children_.size());
    for (Node* child : getChildren()) {
        snapshot.emplace_back(child);
    }
    for (const auto& child : snapshot) {
        // A child that addChild() has already entered during this walk is skipped, so it does not
        // enter twice.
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
    Director::getInstance().getActionManager().pauseTarget(this);
    // Must precede the change of running_, or the redraw that removes the node from the screen
    // would not be asked for.
    markDirty();
    running_ = false;
}

// Removes what onExit() merely pauses, for the whole subtree. A node taken out without cleanup
// keeps its callbacks and actions, and they resume when it enters again.
void Node::cleanup() {
    unscheduleAllCallbacks();
    stopAllActions();
    for (Node* child : children_) {
        child->cleanup();
    }
}

void Node::schedule(const std::string& key, Scheduler::Callback callback, float interval,
                    unsigned repeat, float delay) {
    // The last argument tells the scheduler whether the node is outside the scene; onEnter() and
    // onExit() resume and pause the target afterwards.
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

void Node::unscheduleAllCallbacks() {
    Director::getInstance().getScheduler().unscheduleAll(this);
}

bool Node::isScheduled(const std::string& key) const {
    return Director::getInstance().getScheduler().isScheduled(this, key);
}

// --- geometry ---

void Node::setVisible(bool visible) {
    if (visible != visible_) {
        visible_ = visible;
        markDirty();
    }
}

bool Node::isVisibleInHierarchy() const {
    for (const Node* n = this; n != nullptr; n = n->parent_) {
        if (!n->visible_) {
            return false;
        }
    }
    return true;
}

void Node::setPosition(Vec2 position) {
    if (!(position == position_)) {
        position_ = position;
        // Only this node's matrix is dropped. World transforms are put together on demand, so
        // descendants need no marking.
        transformDirty_ = true;
        markDirty();
    }
}

void Node::setAnchorPoint(Vec2 anchor) {
    if (!(anchor == anchor_)) {
        anchor_ = anchor;
        transformDirty_ = true;
        markDirty();
    }
}

Vec2 Node::getAnchorPointInPoints() const {
    return Vec2(anchor_.x * contentSize_.width, anchor_.y * contentSize_.height);
}

void Node::setContentSize(Size size) {
    if (!(size == contentSize_)) {
        contentSize_ = size;
        // The anchor is a fraction of the size, so a new size shifts the anchor offset inside the
        // matrix.
        transformDirty_ = true;
        markDirty();
    }
}

void Node::setScale(float scale) {
    setScale(scale, scale);
}

void Node::setScale(float scaleX, float scaleY) {
    setScaleX(scaleX);
    setScaleY(scaleY);
}

void Node::setScaleX(float scaleX) {
    if (scaleX != scaleX_) {
        scaleX_ = scaleX;
        transformDirty_ = true;
        markDirty();
    }
}

void Node::setScaleY(float scaleY) {
    if (scaleY != scaleY_) {
        scaleY_ = scaleY;
        transformDirty_ = true;
        markDirty();
    }
}

void Node::setRotation(float degrees) {
    if (degrees != rotation_) {
        rotation_ = degrees;
        transformDirty_ = true;
        markDirty();
    }
}

const AffineTransform& Node::getNodeToParentTransform() const {
    if (!transformDirty_) {
        return toParent_;
    }
    // position · rotation (clockwise) · scale · (−anchor)
    float cosR = 1.0f;
    float sinR = 0.0f;
    if (rotation_ != 0.0f) {
        double radians = static_cast<double>(rotation_) * std::numbers::pi / 180.0;
        cosR = static_cast<float>(std::cos(radians));
        sinR = static_cast<float>(std::sin(radians));
    }
    // At 90 degrees and scale 1 this gives a = 0, b = -1, c = 1, d = 0, so (1, 0) turns to (0,
    // -1): clockwise with y up.
    AffineTransform t;
    t.a = cosR * scaleX_;
    t.b = -sinR * scaleX_;
    t.c = sinR * scaleY_;
    t.d = cosR * scaleY_;
    Vec2 anchor = getAnchorPointInPoints();
    // The translation makes the anchor land on the position: unrotated at scale 1, position (100,
    // 50) and an anchor offset of (50, 20) give (50, 30).
    t.tx = position_.x - (t.a * anchor.x + t.c * anchor.y);
    t.ty = position_.y - (t.b * anchor.x + t.d * anchor.y);
    toParent_ = t;
    transformDirty_ = false;
    return toParent_;
}

AffineTransform Node::getNodeToWorldTransform() const {
    AffineTransform t = getNodeToParentTransform();
    for (const Node* p = parent_; p != nullptr; p = p->parent_) {
        // Each ancestor multiplies from the left, so a point passes through the nearest parent
        // first and the root last.
        t = p->getNodeToParentTransform() * t;
    }
    return t;
}

AffineTransform Node::getWorldToNodeTransform() const {
    return getNodeToWorldTransform().inverse();
}

Vec2 Node::convertToNodeSpace(Vec2 worldPoint) const {
    return getWorldToNodeTransform().apply(worldPoint);
}

Vec2 Node::convertToWorldSpace(Vec2 nodePoint) const {
    return getNodeToWorldTransform().apply(nodePoint);
}

// The box is in the parent's space and covers this node's content size only; children reaching
// beyond it are not counted.
Rect Node::getBoundingBox() const {
    return getNodeToParentTransform().applyToRect(
        Rect(0, 0, contentSize_.width, contentSize_.height));
}

// --- opacity ---

namespace {
std::uint8_t multiplyOpacity(std::uint8_t own, std::uint8_t parent) {
    if (parent == 255) {
        return own;
    }
    // Adding 127 rounds to the nearest value: 200 and 200 give 40127 / 255 = 157, where plain
    // division would give 156.
    return static_cast<std::uint8_t>((static_cast<unsigned>(own) * parent + 127u) / 255u);
}
}  // namespace

void Node::setOpacity(std::uint8_t opacity) {
    if (opacity != opacity_) {
        opacity_ = opacity;
        markDirty();
    }
}

void Node::setCascadeOpacityEnabled(bool enabled) {
    if (enabled != cascadeOpacity_) {
        cascadeOpacity_ = enabled;
        markDirty();
    }
}

void Node::setColor(Color3B color) {
    if (!(color == color_)) {
        color_ = color;
        markDirty();
    }
}

void Node::setGLProgram(GLProgram* program) {
    if (program != program_.get()) {
        // Null goes back to the default program, which effectiveProgram() then supplies.
        program_.reset(program);
        markDirty();
    }
}

std::uint8_t Node::getDisplayedOpacity() const {
    // The parent's flag decides, not this node's own, which matches what visitContent() hands to
    // its children.
    if (parent_ == nullptr || !parent_->cascadeOpacity_) {
        return opacity_;
    }
    return multiplyOpacity(opacity_, parent_->getDisplayedOpacity());
}

// --- actions ---

Action* Node::runAction(Action* action) {
    // An action drives one target at a time, so a running one is refused and the caller gets null.
    if (action == nullptr || action->isRunning()) {
        log("Node::runAction: null or already running action ignored");
        return nullptr;
    }
    Director::getInstance().getActionManager().addAction(action, this, !running_);
    return action;
}

void Node::stopAllActions() {
    Director::getInstance().getActionManager().removeAllActionsFromTarget(this);
}

void Node::stopAction(Action* action) {
    // An action running on another node is left alone.
    if (action != nullptr && action->getTarget() == this) {
        Director::getInstance().getActionManager().removeAction(action);
    }
}

void Node::stopActionByTag(int tag) {
    Director::getInstance().getActionManager().removeActionByTag(tag, this);
}

Action* Node::getActionByTag(int tag) const {
    return Director::getInstance().getActionManager().getActionByTag(tag, this);
}

std::size_t Node::getNumberOfRunningActions() const {
    return Director::getInstance().getActionManager().getNumberOfRunningActionsInTarget(this);
}

// --- drawing ---

void Node::markDirty() const {
    // Changes outside the scene cannot alter the picture; onEnter() asks for the redraw once the
    // node joins.
    if (running_) {
        Director::getInstance().setNeedsRedraw();
    }
}

const GLProgram* Node::effectiveProgram() const {
    if (program_) {
        return program_.get();
    }
    return GLProgramCache::getInstance().getDefaultProgram();
}

void Node::draw(RenderQueue&, const AffineTransform&, std::uint8_t) {}

void Node::visit(RenderQueue& queue, const AffineTransform& parentTransform,
                 std::uint8_t parentOpacity) {
    // Hiding a node skips its whole subtree, whatever the children's own flags say.
    if (!visible_) {
        return;
    }
    AffineTransform world = parentTransform * getNodeToParentTransform();
    visitContent(queue, world, multiplyOpacity(opacity_, parentOpacity));
}

void Node::visitContent(RenderQueue& queue, const AffineTransform& world, std::uint8_t opacity) {
    // This refers to the live list, so neither draw() nor a child's visit may add or remove
    // children of this node.
    const std::vector<Node*>& children = getChildren();
    // Without cascading, children start again from full opacity, while draw() below still gets
    // this node's own.
    const std::uint8_t childOpacity = cascadeOpacity_ ? opacity : 255;
    std::size_t i = 0;
    // Relies on the sorted order: with children at z -1, 0 and 2, the first is drawn behind this
    // node's own content and the other two over it.
    for (; i < children.size() && children[i]->localZOrder_ < 0; ++i) {
        children[i]->visit(queue, world, childOpacity);
    }
    draw(queue, world, opacity);
    for (; i < children.size(); ++i) {
        children[i]->visit(queue, world, childOpacity);
    }
}

}  // namespace engine
