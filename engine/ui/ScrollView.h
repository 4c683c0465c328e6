#pragma once
// ScrollView: a widget that shows a window (its content size) onto a larger
// inner container and moves the container when the player drags, or when
// the code scrolls it to a percentage over a time.
//
// - Children added to the view go into the inner container (addChild and
//   getChildByName on a ScrollView reach the container; through a plain
//   Node pointer they reach the view's own children, among them the
//   container itself).
// - The container's origin is its bottom-left corner in the view's space; a
//   new container has its top-left at the view's top-left. Its size is at
//   least the view's on each axis.
// - Dragging moves the container along the view's direction, held inside
//   the scroll range (with bounce, it may overshoot by half the finger's
//   travel and springs back on release). A drag that starts on a child
//   widget scrolls too once the finger has moved kDragThreshold: the child's
//   press is then cancelled. A release after fast movement glides on.
// - Children are clipped to the view's box (clipping on by default), and
//   touches outside that box do not reach them.
// - The scroll bar is a thin bar along the right (vertical) or bottom
//   (horizontal) edge, drawn with the scroll-bar opacity (0: hidden).
//
// Main thread only.

#include <cstdint>
#include <string>

#include "engine/core/RefPtr.h"
#include "engine/ui/Widget.h"

namespace engine {

enum class ScrollDirection : std::uint8_t { None, Vertical, Horizontal, Both };

class ScrollView : public Widget {
  public:
    /// Finger travel (design units) after which a touch on a child scrolls.
    static constexpr float kDragThreshold = 10.0f;
    /// The tag of the running automatic scroll on the inner container.
    static constexpr int kAutoScrollTag = 0x5C011;

    static ScrollView* create();

    Widget* getInnerContainer() const { return inner_.get(); }
    /// At least the view's size on each axis; keeps the distance of the
    /// container's top from the view's top.
    void setInnerContainerSize(Size size);
    Size getInnerContainerSize() const;
    /// Moves the container (held in the scroll range).
    void setInnerContainerPosition(Vec2 position);
    Vec2 getInnerContainerPosition() const;
    void setContentSize(Size size) override;

    void setDirection(ScrollDirection direction) { direction_ = direction; }
    ScrollDirection getDirection() const { return direction_; }
    void setBounceEnabled(bool enabled) { bounce_ = enabled; }
    bool isBounceEnabled() const { return bounce_; }
    void setClippingEnabled(bool enabled) {
        clipping_ = enabled;
        markDirty();
    }
    bool isClippingEnabled() const { return clipping_; }
    void setScrollBarOpacity(std::uint8_t opacity) {
        scrollBarOpacity_ = opacity;
        markDirty();
    }
    std::uint8_t getScrollBarOpacity() const { return scrollBarOpacity_; }
    void setScrollBarEnabled(bool enabled) {
        scrollBarEnabled_ = enabled;
        markDirty();
    }
    bool isScrollBarEnabled() const { return scrollBarEnabled_; }

    // --- scrolling by code: percent 0–100 of the scroll range ---
    /// Horizontal: 0 shows the container's left end, 100 its right end.
    /// Over `seconds` (0: at once); attenuated: fast start, slowing to the
    /// end (cubic ease-out); otherwise at a constant speed.
    void scrollToPercentHorizontal(float percent, float seconds, bool attenuated);
    /// Vertical: 0 shows the top, 100 the bottom.
    void scrollToPercentVertical(float percent, float seconds, bool attenuated);
    void scrollToTop(float seconds, bool attenuated) {
        scrollToPercentVertical(0, seconds, attenuated);
    }
    void scrollToBottom(float seconds, bool attenuated) {
        scrollToPercentVertical(100, seconds, attenuated);
    }
    void scrollToLeft(float seconds, bool attenuated) {
        scrollToPercentHorizontal(0, seconds, attenuated);
    }
    void scrollToRight(float seconds, bool attenuated) {
        scrollToPercentHorizontal(100, seconds, attenuated);
    }
    void jumpToPercentHorizontal(float percent) { scrollToPercentHorizontal(percent, 0, false); }
    void jumpToPercentVertical(float percent) { scrollToPercentVertical(percent, 0, false); }
    /// Where the container is, as the percentages above (0 when the range is 0).
    float getScrolledPercentHorizontal() const;
    float getScrolledPercentVertical() const;
    void stopAutoScroll();
    bool isAutoScrolling() const;
    bool isDragging() const { return dragging_; }

    // --- children go into the inner container ---
    void addChild(Node* child);
    void addChild(Node* child, int localZOrder);
    void addChild(Node* child, int localZOrder, int tag);
    void addChild(Node* child, int localZOrder, const std::string& name);
    /// Looks in the inner container first, then among the view's own children.
    Node* getChildByName(const std::string& name) const;
    template <typename T>
    T* getChildByName(const std::string& name) const {
        return dynamic_cast<T*>(getChildByName(name));
    }

    /// A child widget hands on its touch (see Widget).
    void interceptTouch(TouchEventType type, Widget* sender, const Touch& touch);

  protected:
    ScrollView() = default;
    bool init() override;
    bool onTouchBegan(const Touch& touch) override;
    void onTouchMoved(const Touch& touch) override;
    void onTouchEnded(const Touch& touch) override;
    void onTouchCancelled(const Touch& touch) override;
    bool clipsChildren() const override { return clipping_; }
    void visitContent(RenderQueue& queue, const AffineTransform& transform,
                      std::uint8_t opacity) override;
    /// The container moved (ListView uses it to keep nothing; hook).
    virtual void onContainerMoved() {}

  private:
    struct Range {
        float minX, maxX, minY, maxY;
    };
    Range range() const;
    Vec2 clamp(Vec2 position) const;
    void startAutoScroll(Vec2 target, float seconds, bool attenuated);
    void beginTrack(const Touch& touch);
    void moveTrack(const Touch& touch, Widget* sender);
    void endTrack();
    void drawScrollBars(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity);

    RefPtr<Widget> inner_;
    ScrollDirection direction_ = ScrollDirection::Vertical;
    bool bounce_ = false;
    bool clipping_ = true;
    bool scrollBarEnabled_ = true;
    std::uint8_t scrollBarOpacity_ = 100;
    bool tracking_ = false;  // a touch (own or a child's) is followed
    bool dragging_ = false;
    std::uint64_t trackFrame_ = 0;
    Vec2 trackStart_;
    Vec2 lastPoint_;
    Vec2 velocity_;  // design units per second, of the last moves
    double lastMoveTime_ = 0.0;
};

}  // namespace engine
