/*
 * Feeds simulated touches to the Director's dispatcher. Every touch helper ends in send(), which
 * converts the design point to frame coordinates at the moment of sending, so a resize between two
 * touches affects the second.
 */
#include "engine/backend/headless/HeadlessWindow.h"

#include "engine/base/Director.h"

namespace engine {

void HeadlessWindow::setFrameSize(Size size) {
    frameSize_ = size;
    Director::getInstance().setFrameSize(size);
}

void HeadlessWindow::send(TouchPhase phase, Vec2 designPoint, int id) {
    Director& director = Director::getInstance();
    director.getTouchDispatcher().handleFrameTouch(phase, id,
                                                   director.convertDesignToFrame(designPoint));
}

void HeadlessWindow::touchDown(Vec2 p, int id) {
    send(TouchPhase::Began, p, id);
}
void HeadlessWindow::touchMove(Vec2 p, int id) {
    send(TouchPhase::Moved, p, id);
}
void HeadlessWindow::touchUp(Vec2 p, int id) {
    send(TouchPhase::Ended, p, id);
}
void HeadlessWindow::touchCancel(Vec2 p, int id) {
    send(TouchPhase::Cancelled, p, id);
}

void HeadlessWindow::tap(Vec2 p) {
    touchDown(p);
    touchUp(p);
}

void HeadlessWindow::drag(Vec2 from, Vec2 to, int steps) {
    touchDown(from);
    // Counting from 1 puts the last move exactly on `to`: 4 steps from x = 0 to 100 give 25, 50,
    // 75 and 100. With 0 steps there are no moves and no division.
    for (int i = 1; i <= steps; ++i) {
        float t = static_cast<float>(i) / static_cast<float>(steps);
        touchMove(from + (to - from) * t);
    }
    touchUp(to);
}

}  // namespace engine
