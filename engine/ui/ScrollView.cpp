/*
 * Turns touches and scroll requests into positions of one inner container, and draws that
 * container behind a mask with the scroll bars on top. A touch comes in through the view's own
 * handlers or, by interceptTouch, from a child; both paths share beginTrack, moveTrack and
 * endTrack and the tracking state these keep. A release may start a spring back or a glide, which
 * run as the same tagged action as scrolling by code, and starting one stops the last.
 */
#include "engine/ui/ScrollView.h"

#include <algorithm>
#include <cmath>

#include "engine/actions/Action.h"
#include "engine/base/Director.h"
#include "engine/render/RenderQueue.h"

namespace engine {

namespace {

// Moves the inner container from where it is to a target, linearly or with
// a cubic ease-out. An action, so it runs on the Director's frames, pauses
// with the view off screen and ends with it.
class AutoScroll final : public Action {
  public:
    static AutoScroll* create(float seconds, Vec2 target, bool attenuated) {
        return autoreleased(new AutoScroll(seconds, target, attenuated));
    }

  protected:
    AutoScroll(float seconds, Vec2 target, bool attenuated)
        : Action(seconds), to_(target), attenuated_(attenuated) {}
    void onStart() override { from_ = target_->getPosition(); }
    void update(float t) override {
        // The eased curve is 1 - (1 - t)³: halfway through the time it has covered 0.875 of the
        // way, where the linear one has covered 0.5.
        float p = attenuated_ ? 1.0f - (1.0f - t) * (1.0f - t) * (1.0f - t) : t;
        target_->setPosition(from_ + (to_ - from_) * p);
    }

  private:
    Vec2 from_;
    Vec2 to_;
    bool attenuated_;
};

bool scrollsX(ScrollDirection d) {
    return d == ScrollDirection::Horizontal || d == ScrollDirection::Both;
}
bool scrollsY(ScrollDirection d) {
    return d == ScrollDirection::Vertical || d == ScrollDirection::Both;
}

constexpr float kFlingMinSpeed = 150.0f;  // units per second
constexpr float kFlingSeconds = 0.6f;
// A release at 400 units per second glides 100 units, less if the scroll range ends sooner.
constexpr float kFlingReach = 0.25f;    // glide distance = speed × this
constexpr double kFlingMaxPause = 0.1;  // finger held still longer: no glide
constexpr float kBounceBackSeconds = 0.25f;
constexpr float kScrollBarWidth = 4.0f;
constexpr float kScrollBarMargin = 2.0f;

}  // namespace

ScrollView* ScrollView::create() {
    auto* view = new ScrollView();
    return autoreleased(view, view->init());
}

bool ScrollView::init() {
    if (!Widget::init()) {
        return false;
    }
    setAnchorPoint(Vec2(0, 0));
    inner_ = RefPtr<Widget>(Widget::create());
    if (!inner_) {
        return false;
    }
    inner_->setAnchorPoint(Vec2(0, 0));
    // The qualified call makes the container a child of the view itself; the view's own addChild
    // would try to put it inside itself.
    Node::addChild(inner_.get());
    setTouchEnabled(true);
    return true;
}

// --- geometry ---

ScrollView::Range ScrollView::range() const {
    // A container 1000 wide in a view 300 wide may sit at x from -700 (right end shown) to 0 (left
    // end shown). The min with 0 keeps each lower bound at or below its upper one, as std::clamp
    // requires.
    Size view = getContentSize();
    Size inner = inner_->getContentSize();
    return {std::min(0.0f, view.width - inner.width), 0.0f,
            std::min(0.0f, view.height - inner.height), 0.0f};
}

Vec2 ScrollView::clamp(Vec2 p) const {
    Range r = range();
    return {std::clamp(p.x, r.minX, r.maxX), std::clamp(p.y, r.minY, r.maxY)};
}

void ScrollView::setContentSize(Size size) {
    Widget::setContentSize(size);
    if (inner_) {
        setInnerContainerSize(inner_->getContentSize());
    }
}

void ScrollView::setInnerContainerSize(Size size) {
    Size view = getContentSize();
    Size old = inner_->getContentSize();
    // y points up and the position is the bottom edge, so a new height alone would move the top.
    // With a view 200 high and a container 500 high at y = -300, fromTop is 0; growing to 800
    // gives y = 200 - 800 - 0 = -600 and the top stays put.
    float fromTop = view.height - (inner_->getPositionY() + old.height);
    size.width = std::max(size.width, view.width);
    size.height = std::max(size.height, view.height);
    inner_->setContentSize(size);
    Vec2 p(inner_->getPositionX(), view.height - size.height - fromTop);
    // clamp reads the container's size, so it has to run after the new size is set.
    inner_->setPosition(clamp(p));
    onContainerMoved();
}

Size ScrollView::getInnerContainerSize() const {
    return inner_->getContentSize();
}

void ScrollView::setInnerContainerPosition(Vec2 position) {
    inner_->setPosition(clamp(position));
    onContainerMoved();
}

Vec2 ScrollView::getInnerContainerPosition() const {
    return inner_->getPosition();
}

// --- scrolling by code ---

void ScrollView::startAutoScroll(Vec2 target, float seconds, bool attenuated) {
    // The old action goes first, even for a jump; left running, it would move the container off
    // the new position on a later frame.
    stopAutoScroll();
    target = clamp(target);
    if (seconds <= 0.0f) {
        setInnerContainerPosition(target);
        return;
    }
    Action* action = AutoScroll::create(seconds, target, attenuated);
    action->setTag(kAutoScrollTag);
    inner_->runAction(action);
}

void ScrollView::scrollToPercentHorizontal(float percent, float seconds, bool attenuated) {
    float p = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    Range r = range();
    // With minX at -700, 25 % gives x = -175. The other axis is aimed at its present position, so
    // it stays unless that lies outside the range.
    startAutoScroll(Vec2(r.minX * p, inner_->getPositionY()), seconds, attenuated);
}

void ScrollView::scrollToPercentVertical(float percent, float seconds, bool attenuated) {
    // The percentage counts down from the top while y points up, hence the 1 - p below: with minY
    // at -600, 25 % gives y = -450.
    float p = std::clamp(percent, 0.0f, 100.0f) / 100.0f;
    Range r = range();
    // 0 %: the container's top at the view's top (y = minY); 100 %: bottom (y = 0).
    startAutoScroll(Vec2(inner_->getPositionX(), r.minY * (1.0f - p)), seconds, attenuated);
}

float ScrollView::getScrolledPercentHorizontal() const {
    Range r = range();
    // The check avoids dividing by zero when there is nothing to scroll. While a bounce holds the
    // container past an end, the result leaves 0 to 100: x = 35 with minX at -700 gives -5.
    return r.minX < 0.0f ? inner_->getPositionX() / r.minX * 100.0f : 0.0f;
}

float ScrollView::getScrolledPercentVertical() const {
    Range r = range();
    return r.minY < 0.0f ? (1.0f - inner_->getPositionY() / r.minY) * 100.0f : 0.0f;
}

void ScrollView::stopAutoScroll() {
    inner_->stopActionByTag(kAutoScrollTag);
}

bool ScrollView::isAutoScrolling() const {
    return inner_->getActionByTag(kAutoScrollTag) != nullptr;
}

// --- children ---

void ScrollView::addChild(Node* child) {
    inner_->addChild(child);
}
void ScrollView::addChild(Node* child, int localZOrder) {
    inner_->addChild(child, localZOrder);
}
void ScrollView::addChild(Node* child, int localZOrder, int tag) {
    inner_->addChild(child, localZOrder, tag);
}
void ScrollView::addChild(Node* child, int localZOrder, const std::string& name) {
    inner_->addChild(child, localZOrder, name);
}

Node* ScrollView::getChildByName(const std::string& name) const {
    if (Node* found = inner_->getChildByName(name)) {
        return found;
    }
    return Node::getChildByName(name);
}

// --- dragging ---

void ScrollView::beginTrack(const Touch& touch) {
    // A running automatic scroll is left alone here: a press that does not become a drag does not
    // stop it.
    tracking_ = true;
    dragging_ = false;
    trackFrame_ = Director::getInstance().getFrameCount();
    trackStart_ = touch.getStartLocation();
    lastPoint_ = touch.getLocation();
    velocity_ = Vec2();
    lastMoveTime_ = Director::getInstance().getScheduler().time();
}

void ScrollView::moveTrack(const Touch& touch, Widget* sender) {
    if (!tracking_ || direction_ == ScrollDirection::None) {
        return;
    }
    Vec2 point = touch.getLocation();
    if (!dragging_) {
        Vec2 travel = point - touch.getStartLocation();
        float along = direction_ == ScrollDirection::Horizontal ? std::fabs(travel.x)
                      : direction_ == ScrollDirection::Vertical ? std::fabs(travel.y)
                                                                : travel.length();
        // A touch on the view itself (null sender) drags from its first move. A child's touch must
        // first travel along the scroll direction: in a vertical view, (30, 6) counts as 6 and
        // leaves the child's press alone. lastPoint_ stays put meanwhile, so the first drag step
        // takes in the travel held back.
        if (sender != nullptr && along < kDragThreshold) {
            return;
        }
        dragging_ = true;
        stopAutoScroll();
        if (sender != nullptr) {
            sender->cancelPress();
        }
    }
    // Moves are measured in the view's space, so a scaled view follows the finger.
    Vec2 delta = convertToNodeSpace(point) - convertToNodeSpace(lastPoint_);
    lastPoint_ = point;
    if (!scrollsX(direction_)) {
        delta.x = 0;
    }
    if (!scrollsY(direction_)) {
        delta.y = 0;
    }
    double now = Director::getInstance().getScheduler().time();
    double dt = now - lastMoveTime_;
    if (dt > 1e-6) {
        velocity_ = delta / static_cast<float>(dt);
        lastMoveTime_ = now;
    } else {
        velocity_ += delta * 60.0f;  // several moves in one frame: one frame's worth
    }
    Vec2 p = inner_->getPosition() + delta;
    if (bounce_) {
        // Past the end the container follows at half speed.
        Vec2 held = clamp(p);
        Vec2 over = p - held;
        inner_->setPosition(held + over * 0.5f);
    } else {
        inner_->setPosition(clamp(p));
    }
    onContainerMoved();
}

void ScrollView::endTrack() {
    if (!tracking_) {
        return;
    }
    tracking_ = false;
    if (!dragging_) {
        return;
    }
    dragging_ = false;
    Vec2 at = inner_->getPosition();
    Vec2 held = clamp(at);
    if (!(held == at)) {
        startAutoScroll(held, kBounceBackSeconds, true);
        return;
    }
    // velocity_ keeps its last value while the finger rests, as no move arrives to lower it, so
    // the time since the last move tells a held finger from a flick.
    double idle = Director::getInstance().getScheduler().time() - lastMoveTime_;
    if (velocity_.length() >= kFlingMinSpeed && idle <= kFlingMaxPause) {
        startAutoScroll(at + velocity_ * kFlingReach, kFlingSeconds, true);
    }
}

void ScrollView::interceptTouch(TouchEventType type, Widget* sender, const Touch& touch) {
    switch (type) {
        case TouchEventType::Began:
            beginTrack(touch);
            break;
        case TouchEventType::Moved:
            moveTrack(touch, sender);
            break;
        case TouchEventType::Ended:
        case TouchEventType::Canceled:
            endTrack();
            break;
    }
}

bool ScrollView::onTouchBegan(const Touch& touch) {
    // A child that claimed without swallowing has already handed this very
    // touch on; following it twice would double every move.
    bool sameTouch = tracking_ && trackFrame_ == Director::getInstance().getFrameCount() &&
                     trackStart_ == touch.getStartLocation();
    if (sameTouch || !Widget::onTouchBegan(touch)) {
        return false;
    }
    beginTrack(touch);
    return true;
}

void ScrollView::onTouchMoved(const Touch& touch) {
    Widget::onTouchMoved(touch);
    moveTrack(touch, nullptr);
}

void ScrollView::onTouchEnded(const Touch& touch) {
    // Ending the track first means callbacks run by the base handler find isDragging() false and
    // any glide already started.
    endTrack();
    Widget::onTouchEnded(touch);
}

void ScrollView::onTouchCancelled(const Touch& touch) {
    endTrack();
    Widget::onTouchCancelled(touch);
}

// --- drawing ---

void ScrollView::visitContent(RenderQueue& queue, const AffineTransform& transform,
                              std::uint8_t opacity) {
    Size size = getContentSize();
    if (!clipping_ || size.width <= 0.0f || size.height <= 0.0f) {
        Widget::visitContent(queue, transform, opacity);
        drawScrollBars(queue, transform, opacity);
        return;
    }
    queue.beginClip(this, 1.0f, false);
    // What is queued between beginClip and beginClipContent is the mask: one opaque quad the size
    // of the view, under the view's own transform.
    DrawCommand mask;
    mask.type = CommandType::Quad;
    mask.program = effectiveProgram();
    mask.transform = transform;
    mask.color = Color4B{255, 255, 255, 255};
    mask.rect = Rect(0, 0, size.width, size.height);
    mask.node = this;
    queue.add(mask);
    queue.beginClipContent(this);
    Widget::visitContent(queue, transform, opacity);
    queue.endClip(this);
    drawScrollBars(queue, transform, opacity);
}

void ScrollView::drawScrollBars(RenderQueue& queue, const AffineTransform& transform,
                                std::uint8_t opacity) {
    if (!scrollBarEnabled_ || scrollBarOpacity_ == 0) {
        return;
    }
    Size view = getContentSize();
    Size inner = inner_->getContentSize();
    // The product is computed as int, so it does not wrap before the division: 100 with a node
    // opacity of 128 gives 50.
    auto alpha = static_cast<std::uint8_t>(scrollBarOpacity_ * opacity / 255);
    DrawCommand bar;
    bar.type = CommandType::Quad;
    bar.program = effectiveProgram();
    bar.transform = transform;
    bar.color = Color4B{52, 65, 84, alpha};
    bar.node = this;
    if (scrollsY(direction_) && inner.height > view.height) {
        // The bar takes the same share of the view as the view does of the container: 200 of 800
        // gives a bar 50 long. Its top runs from 200 at 0 % to 50 at 100 %, where its lower end
        // meets the view's bottom.
        float length = view.height * view.height / inner.height;
        float fraction = getScrolledPercentVertical() / 100.0f;
        float top = view.height - (view.height - length) * fraction;
        bar.rect = Rect(view.width - kScrollBarWidth - kScrollBarMargin, top - length,
                        kScrollBarWidth, length);
        queue.add(bar);
    }
    if (scrollsX(direction_) && inner.width > view.width) {
        float length = view.width * view.width / inner.width;
        float fraction = getScrolledPercentHorizontal() / 100.0f;
        bar.rect =
            Rect((view.width - length) * fraction, kScrollBarMargin, length, kScrollBarWidth);
        queue.add(bar);
    }
}

}  // namespace engine
