/*
 * Draws a two-coloured outline a little outside a given rectangle, using one child DrawNode that
 * is cleared and refilled each time. Showing and hiding both ask the Director for a redraw.
 */
#include "engine/ui/FocusFrame.h"

#include "engine/base/Director.h"
#include "engine/scene/DrawNode.h"

namespace engine {
namespace {

constexpr float kGap = 4.0f;  // between the framed thing and the frame
constexpr float kRim = 6.0f;
constexpr float kLine = 3.5f;
constexpr Color4F kRimColor{0.12f, 0.06f, 0.25f, 0.85f};
constexpr Color4F kLineColor{1.0f, 0.86f, 0.18f, 1.0f};

void outline(DrawNode& lines, const Rect& r, float radius, const Color4F& color) {
    const Vec2 a(r.minX(), r.minY());
    const Vec2 b(r.maxX(), r.minY());
    const Vec2 c(r.maxX(), r.maxY());
    const Vec2 d(r.minX(), r.maxY());
    lines.drawSegment(a, b, radius, color);
    lines.drawSegment(b, c, radius, color);
    lines.drawSegment(c, d, radius, color);
    lines.drawSegment(d, a, radius, color);
}

}  // namespace

FocusFrame* FocusFrame::create() {
    auto* frame = new FocusFrame();
    return autoreleased(frame, frame->init());
}

bool FocusFrame::init() {
    lines_ = DrawNode::create();
    addChild(lines_);
    setVisible(false);
    return true;
}

void FocusFrame::showAround(const Rect& rect) {
    rect_ = rect;
    // A rectangle at (10, 10) of 100 × 50 gives an outline at (6, 6) of 108 × 58.
    const Rect around(rect.minX() - kGap, rect.minY() - kGap, rect.size.width + 2 * kGap,
                      rect.size.height + 2 * kGap);
    lines_->clear();
    // The wider dark pass goes first; the bright one then covers its middle and leaves 6 - 3.5 =
    // 2.5 units of rim on either side.
    outline(*lines_, around, kRim, kRimColor);
    outline(*lines_, around, kLine, kLineColor);
    setVisible(true);
    // Drawn above the scene but not part of it: its own changes ask for
    // the redraw.
    Director::getInstance().setNeedsRedraw();
}

void FocusFrame::hide() {
    // Hiding a frame that is already hidden asks for no redraw.
    if (isVisible()) {
        setVisible(false);
        Director::getInstance().setNeedsRedraw();
    }
}

}  // namespace engine
