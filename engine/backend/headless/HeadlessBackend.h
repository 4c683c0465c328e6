#pragma once
// HeadlessBackend: installs the headless renderer, window and a manual
// clock into the Director for as long as it lives (one at a time), so a
// test or a `--headless` run steps frames exactly:
//
//   engine::HeadlessBackend backend;          // 720 × 1280 frame
//   Director::getInstance().runWithScene(scene);
//   backend.advance(0.4);                     // 24 frames of 1/60 s
//   EXPECT_TRUE(backend.renderer().isVisible("images/x.png"));
//
// Frames that skip drawing (nothing asked for a redraw) are checked against
// what the scene would draw; the Director counts mismatches
// (getMissedRedrawCount).
//
// Main thread only.

#include "engine/backend/headless/HeadlessRenderer.h"
#include "engine/backend/headless/HeadlessWindow.h"
#include "engine/core/Clock.h"

namespace engine {

class HeadlessBackend {
  public:
    explicit HeadlessBackend(Size frameSize = Size(720, 1280));
    ~HeadlessBackend();
    HeadlessBackend(const HeadlessBackend&) = delete;
    HeadlessBackend& operator=(const HeadlessBackend&) = delete;

    HeadlessRenderer& renderer() { return renderer_; }
    HeadlessWindow& window() { return window_; }
    ManualClock& clock() { return clock_; }

    /// One frame of dt seconds.
    void stepFrame(double dt = 1.0 / 60.0);
    /// Frames of 1/60 s until `seconds` passed.
    void advance(double seconds);

  private:
    ManualClock clock_;
    HeadlessRenderer renderer_;
    HeadlessWindow window_;
};

}  // namespace engine
