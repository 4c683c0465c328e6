#pragma once
// Widget: the base of the touchable user-interface nodes (ImageView, Button,
// Text, ScrollView, ListView and the game's own list cells).
//
// What it does: with touch enabled, it registers one one-by-one listener
// with scene-graph priority on itself. A touch is claimed only when it lands
// inside the widget's content box (tested in the widget's own space, so
// scale, rotation and every ancestor's transform count), the widget is
// enabled, visible with all its ancestors, and the point is also inside
// every clipping scroll view it sits in. A claimed touch is swallowed unless
// swallowing is switched off. While the finger stays inside, the widget is
// "highlighted"; lifting it inside is a click.
//
// Scroll views: a widget inside a scroll view hands its touch events on to
// the view (propagation, on by default), so a drag that starts on a button
// still scrolls the list; once the view starts dragging, it cancels the
// press, and no click follows.
//
// What it does not do: layout (sizes are set by the caller or the layout
// file) and keyboard focus.
//
// Main thread only.

#include <cstdint>
#include <functional>

#include "engine/core/RefPtr.h"
#include "engine/input/Touch.h"
#include "engine/input/TouchListener.h"
#include "engine/scene/Node.h"

namespace engine {

class ScrollView;

enum class TouchEventType : std::uint8_t { Began, Moved, Ended, Canceled };

class Widget : public Node {
  public:
    using TouchCallback = std::function<void(Widget* sender, TouchEventType type)>;
    using ClickCallback = std::function<void(Widget* sender)>;

    static Widget* create();

    /// Registers (once) or disables the widget's touch listener.
    void setTouchEnabled(bool enabled);
    bool isTouchEnabled() const { return touchEnabled_; }
    /// A claimed touch keeps the nodes behind from seeing it (default true).
    void setSwallowTouches(bool swallow);
    bool isSwallowTouches() const { return swallow_; }
    /// A disabled widget claims no touch (touches go on to what is behind).
    virtual void setEnabled(bool enabled);
    bool isEnabled() const { return enabled_; }
    /// True while a claimed touch is down inside the widget.
    bool isHighlighted() const { return highlighted_; }
    /// Whether touch events are handed on to the enclosing scroll view.
    void setPropagateTouchEvents(bool propagate) { propagate_ = propagate; }
    bool isPropagateTouchEvents() const { return propagate_; }

    /// Every phase of a claimed touch. Replaces the previous callback.
    void addTouchEventListener(TouchCallback callback) { touchCallback_ = std::move(callback); }
    /// A touch that began and ended inside while enabled (and was not taken
    /// over by a scrolling view). Replaces the previous callback.
    void addClickEventListener(ClickCallback callback) { clickCallback_ = std::move(callback); }
    /// The click callback, as a finished touch would run it; nothing while
    /// disabled. For a key standing in for a touch that cannot reach the
    /// widget (something covers it).
    void performClick();

    /// `worldPoint` lies in the content box (the widget's own space) and
    /// inside every clipping scroll view above it.
    virtual bool hitTest(Vec2 worldPoint) const;
    /// The enclosing scroll view (null when none).
    ScrollView* getEnclosingScrollView() const;

    /// A scroll view took the touch over: no click for this touch.
    void cancelPress();

  protected:
    Widget() = default;
    ~Widget() override;
    bool init() override;
    void onEnter() override;

    /// Hooks for subclasses, called for the widget's own claimed touch.
    virtual bool onTouchBegan(const Touch& touch);
    virtual void onTouchMoved(const Touch& touch);
    virtual void onTouchEnded(const Touch& touch);
    virtual void onTouchCancelled(const Touch& touch);
    /// The highlighted state changed (Button swaps its picture).
    virtual void onHighlightChanged() {}
    /// True for widgets whose children are drawn clipped to their box.
    virtual bool clipsChildren() const { return false; }

    void setHighlighted(bool highlighted);

  private:
    void registerListener();

    RefPtr<TouchListener> listener_;
    TouchCallback touchCallback_;
    ClickCallback clickCallback_;
    bool touchEnabled_ = false;
    bool swallow_ = true;
    bool enabled_ = true;
    bool highlighted_ = false;
    bool propagate_ = true;
    bool pressCancelled_ = false;
};

}  // namespace engine
