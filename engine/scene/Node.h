#pragma once
// Node: the element of the scene graph.
//
// Ownership: a parent retains its children; removing a child releases it.
// Running state: a node is running while it is part of the running scene;
// onEnter/onExit follow it (parents before children on enter, children
// before parents on exit). Its timers and actions run only while it is
// running; removing it with cleanup stops them, destroying it removes them
// (and its touch listeners).
//
// Geometry: the node's own space has its origin at the bottom left of its
// content (content size); the anchor point (0–1 of the content size) is the
// point that sits at `position` in the parent's space and that scaling and
// rotation (degrees, clockwise) turn around. Opacity cascades: a node whose
// cascading is on (the default) multiplies its children's opacity by its
// own displayed opacity. Colour tints the node's own drawing only.
//
// Drawing: the Director visits the running scene in each frame that asked
// for a redraw (see markDirty); visit skips
// invisible subtrees, draws children of negative z-order first, then the
// node itself (draw), then the other children. Main thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"
#include "engine/math/Vec2.h"
#include "engine/render/AffineTransform.h"
#include "engine/render/Color.h"
#include "engine/render/GLProgram.h"
#include "engine/scheduler/Scheduler.h"

namespace engine {

class Action;
class RenderQueue;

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
    virtual void setVisible(bool visible);
    bool isVisible() const { return visible_; }
    /// Visible, and so are all its ancestors.
    bool isVisibleInHierarchy() const;

    // --- geometry ---
    void setPosition(Vec2 position);
    void setPosition(float x, float y) { setPosition(Vec2(x, y)); }
    Vec2 getPosition() const { return position_; }
    void setPositionX(float x) { setPosition(Vec2(x, position_.y)); }
    void setPositionY(float y) { setPosition(Vec2(position_.x, y)); }
    float getPositionX() const { return position_.x; }
    float getPositionY() const { return position_.y; }
    void setAnchorPoint(Vec2 anchor);
    Vec2 getAnchorPoint() const { return anchor_; }
    Vec2 getAnchorPointInPoints() const;
    virtual void setContentSize(Size size);
    Size getContentSize() const { return contentSize_; }
    void setScale(float scale);
    void setScale(float scaleX, float scaleY);
    void setScaleX(float scaleX);
    void setScaleY(float scaleY);
    /// The x scale (the game sets both alike).
    float getScale() const { return scaleX_; }
    float getScaleX() const { return scaleX_; }
    float getScaleY() const { return scaleY_; }
    /// Degrees, clockwise.
    void setRotation(float degrees);
    float getRotation() const { return rotation_; }

    /// Own space → parent's space.
    const AffineTransform& getNodeToParentTransform() const;
    /// Own space → world (the scene's space, design units).
    AffineTransform getNodeToWorldTransform() const;
    AffineTransform getWorldToNodeTransform() const;
    Vec2 convertToNodeSpace(Vec2 worldPoint) const;
    Vec2 convertToWorldSpace(Vec2 nodePoint) const;
    /// The content rectangle in the parent's space (axis-aligned bounds).
    Rect getBoundingBox() const;

    // --- opacity and colour ---
    virtual void setOpacity(std::uint8_t opacity);
    std::uint8_t getOpacity() const { return opacity_; }
    /// Own opacity times the cascading ancestors' (0–255).
    std::uint8_t getDisplayedOpacity() const;
    void setCascadeOpacityEnabled(bool enabled);
    bool isCascadeOpacityEnabled() const { return cascadeOpacity_; }
    virtual void setColor(Color3B color);
    Color3B getColor() const { return color_; }

    // --- program (shared; null means the standard one) ---
    void setGLProgram(GLProgram* program);
    GLProgram* getGLProgram() const { return program_.get(); }

    // --- actions (on the Director's action manager, paused while not running) ---
    /// Starts `action` on this node; returns it (null when refused).
    Action* runAction(Action* action);
    void stopAllActions();
    void stopAction(Action* action);
    void stopActionByTag(int tag);
    Action* getActionByTag(int tag) const;
    std::size_t getNumberOfRunningActions() const;

    // --- drawing ---
    /// Something this node draws changed: the next frame is drawn, when the
    /// node is in the running scene (elsewhere nothing is on screen). Every
    /// setter of the engine's nodes calls it; a subclass calls it when its
    /// own drawing state changes.
    void markDirty() const;
    /// Writes this subtree's draw commands (the Director calls it on the
    /// running scene with the identity and full opacity).
    virtual void visit(RenderQueue& queue, const AffineTransform& parentTransform,
                       std::uint8_t parentOpacity);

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

    /// The node's own drawing, with its world transform and displayed
    /// opacity. Nothing for a plain node.
    virtual void draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity);
    /// Children behind, draw(), children in front. Clipping replaces it.
    virtual void visitContent(RenderQueue& queue, const AffineTransform& transform,
                              std::uint8_t opacity);
    /// The program to draw with: the node's own, else the standard one.
    const GLProgram* effectiveProgram() const;

  private:
    friend class TouchDispatcher;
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

    Vec2 position_;
    Vec2 anchor_;
    Size contentSize_;
    float scaleX_ = 1.0f;
    float scaleY_ = 1.0f;
    float rotation_ = 0.0f;
    mutable AffineTransform toParent_;
    mutable bool transformDirty_ = false;
    std::uint8_t opacity_ = 255;
    bool cascadeOpacity_ = true;
    Color3B color_;
    RefPtr<GLProgram> program_;
    std::uint32_t touchListeners_ = 0;  // kept by the TouchDispatcher
};

}  // namespace engine
