#pragma once
// HeadlessWindow: a Window without a screen. Tests touch it in design
// coordinates; it turns them into window pixels and hands them to
// TouchDispatcher::handleFrameTouch, the entry the desktop backend uses.
// Main thread only.

#include "engine/input/TouchDispatcher.h"
#include "engine/platform/Backend.h"

namespace engine {

class HeadlessWindow : public Window {
  public:
    explicit HeadlessWindow(Size frameSize = Size(720, 1280)) : frameSize_(frameSize) {}

    Size getFrameSize() const override { return frameSize_; }
    /// Also tells the Director.
    void setFrameSize(Size size);
    bool pollEvents() override { return !quit_; }
    void present() override { ++presented_; }
    void requestQuit() { quit_ = true; }
    unsigned long long presentedFrames() const { return presented_; }

    // --- touches, in design coordinates (the one followed touch is id 0) ---
    void touchDown(Vec2 designPoint, int id = 0);
    void touchMove(Vec2 designPoint, int id = 0);
    void touchUp(Vec2 designPoint, int id = 0);
    void touchCancel(Vec2 designPoint, int id = 0);
    /// Down and up at one point.
    void tap(Vec2 designPoint);
    /// Down at `from`, `steps` moves on the straight line, up at `to`.
    void drag(Vec2 from, Vec2 to, int steps = 4);

  private:
    void send(TouchPhase phase, Vec2 designPoint, int id);

    Size frameSize_;
    unsigned long long presented_ = 0;
    bool quit_ = false;
};

}  // namespace engine
