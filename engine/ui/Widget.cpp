/*
 * Gives a node touch input: a listener registered with the dispatcher feeds the four touch
 * handlers, which keep the highlight, run the callbacks and decide whether a press counts as a
 * click. With propagate_ set, they also pass the touch to the nearest enclosing ScrollView, which
 * calls cancelPress once the touch turns into a drag. pressCancelled_ then holds until the touch
 * ends, so that end is reported as Canceled and no click follows.
 */
#include "engine/ui/Widget.h"

#include "engine/base/Director.h"
#include "engine/ui/ScrollView.h"

namespace engine {

Widget* Widget::create() {
    auto* widget = new Widget();
    return autoreleased(widget, widget->init());
}

Widget::~Widget() {
    // The listener's functions hold this widget as a plain pointer, so one still registered would
    // call into a destroyed object.
    if (listener_ && listener_->isRegistered()) {
        Director::getInstance().getTouchDispatcher().removeListener(listener_.get());
    }
}

bool Widget::init() {
    setAnchorPoint(Vec2(0.5f, 0.5f));
    return true;
}

void Widget::onEnter() {
    Node::onEnter();
    // A listener removed with the dispatcher's reset (tests) comes back when
    // the widget enters a scene again.
    if (touchEnabled_) {
        registerListener();
    }
}

void Widget::registerListener() {
    if (!listener_) {
        listener_ = RefPtr<TouchListener>(TouchListener::create());
        // A counted reference here would make widget and listener keep each other alive. The
        // handlers are virtual, so a subclass such as ScrollView gets its own versions called.
        listener_->onTouchBegan = [this](const Touch& t) { return onTouchBegan(t); };
        listener_->onTouchMoved = [this](const Touch& t) { onTouchMoved(t); };
        listener_->onTouchEnded = [this](const Touch& t) { onTouchEnded(t); };
        listener_->onTouchCancelled = [this](const Touch& t) { onTouchCancelled(t); };
    }
    // Both flags may have been set before there was a listener, so they are applied on each pass.
    listener_->setSwallowTouches(swallow_);
    listener_->setEnabled(touchEnabled_);
    if (!listener_->isRegistered()) {
        Director::getInstance().getTouchDispatcher().addListenerWithSceneGraphPriority(
            listener_.get(), this);
    }
}

void Widget::setTouchEnabled(bool enabled) {
    touchEnabled_ = enabled;
    if (enabled) {
        registerListener();
    } else if (listener_) {
        listener_->setEnabled(false);
        setHighlighted(false);
    }
}

void Widget::setSwallowTouches(bool swallow) {
    swallow_ = swallow;
    if (listener_) {
        listener_->setSwallowTouches(swallow);
    }
}

void Widget::setEnabled(bool enabled) {
    if (enabled != enabled_) {
        enabled_ = enabled;
        markDirty();  // a button shows its disabled picture
    }
    // A press under way is not cut off: its highlight goes now, and its end is reported as
    // Canceled because onTouchEnded checks enabled_ too.
    if (!enabled) {
        setHighlighted(false);
    }
}

void Widget::setHighlighted(bool highlighted) {
    if (highlighted_ != highlighted) {
        highlighted_ = highlighted;
        markDirty();
        onHighlightChanged();
    }
}

bool Widget::hitTest(Vec2 worldPoint) const {
    Size size = getContentSize();
    if (!Rect(0, 0, size.width, size.height).containsPoint(convertToNodeSpace(worldPoint))) {
        return false;
    }
    // Lying in the widget's own box is not enough: a button scrolled to y = 250 in a clipping view
    // 200 high is out of sight and must not be hit.
    for (const Node* n = getParent(); n != nullptr; n = n->getParent()) {
        const auto* w = dynamic_cast<const Widget*>(n);
        if (w != nullptr && w->clipsChildren()) {
            Size s = w->getContentSize();
            if (!Rect(0, 0, s.width, s.height).containsPoint(w->convertToNodeSpace(worldPoint))) {
                return false;
            }
        }
    }
    return true;
}

ScrollView* Widget::getEnclosingScrollView() const {
    // Starting at the parent lets a nested ScrollView find the outer one, not itself.
    for (Node* n = getParent(); n != nullptr; n = n->getParent()) {
        if (auto* view = dynamic_cast<ScrollView*>(n)) {
            return view;
        }
    }
    return nullptr;
}

void Widget::cancelPress() {
    // No callback runs here; the touch callback hears Canceled only when the touch ends. Until
    // then the flag keeps onTouchMoved from lighting the widget again.
    pressCancelled_ = true;
    setHighlighted(false);
}

bool Widget::onTouchBegan(const Touch& touch) {
    if (!touchEnabled_ || !enabled_ || !isVisibleInHierarchy() || !hitTest(touch.getLocation())) {
        return false;
    }
    RefPtr<Widget> keep(this);  // a callback may remove and release us
    pressCancelled_ = false;
    setHighlighted(true);
    if (touchCallback_) {
        TouchCallback call = touchCallback_;  // it may replace itself
        call(this, TouchEventType::Began);
    }
    if (propagate_) {
        if (ScrollView* view = getEnclosingScrollView()) {
            view->interceptTouch(TouchEventType::Began, this, touch);
        }
    }
    return true;
}

void Widget::onTouchMoved(const Touch& touch) {
    RefPtr<Widget> keep(this);
    if (!pressCancelled_) {
        setHighlighted(enabled_ && hitTest(touch.getLocation()));
    }
    if (touchCallback_) {
        TouchCallback call = touchCallback_;  // it may replace itself
        call(this, TouchEventType::Moved);
    }
    if (propagate_) {
        if (ScrollView* view = getEnclosingScrollView()) {
            view->interceptTouch(TouchEventType::Moved, this, touch);
        }
    }
}

void Widget::onTouchEnded(const Touch& touch) {
    RefPtr<Widget> keep(this);
    if (propagate_) {
        if (ScrollView* view = getEnclosingScrollView()) {
            view->interceptTouch(TouchEventType::Ended, this, touch);
        }
    }
    // Decided before pressCancelled_ is reset and before the touch callback, which therefore
    // cannot change the outcome. clickCallback_ is read after it, so one replaced there is the one
    // called.
    bool click = !pressCancelled_ && enabled_ && hitTest(touch.getLocation());
    setHighlighted(false);
    pressCancelled_ = false;
    if (touchCallback_) {
        TouchCallback call = touchCallback_;  // it may replace itself
        call(this, click ? TouchEventType::Ended : TouchEventType::Canceled);
    }
    if (click && clickCallback_) {
        ClickCallback call = clickCallback_;  // it may replace itself
        call(this);
    }
}

void Widget::performClick() {
    // Runs the click callback alone: no highlight, no touch callback and no test of visibility or
    // touchEnabled_.
    if (!enabled_ || !clickCallback_) {
        return;
    }
    RefPtr<Widget> keep(this);
    ClickCallback call = clickCallback_;  // it may replace itself
    call(this);
}

void Widget::onTouchCancelled(const Touch& touch) {
    RefPtr<Widget> keep(this);
    if (propagate_) {
        if (ScrollView* view = getEnclosingScrollView()) {
            view->interceptTouch(TouchEventType::Canceled, this, touch);
        }
    }
    setHighlighted(false);
    pressCancelled_ = false;
    if (touchCallback_) {
        TouchCallback call = touchCallback_;  // it may replace itself
        call(this, TouchEventType::Canceled);
    }
}

}  // namespace engine
