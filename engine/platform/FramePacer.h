#pragma once
// FramePacer: the real-time pacing of a frame loop that has no display to
// wait for (the headless run) or whose wait may be shorter than the frame
// (a window with vsync and an interval longer than the display's). It
// sleeps until the next frame is due; after a stall it does not try to
// catch up with the frames it missed, it starts counting again from now.
//
// A window's loop may instead sleep until an event arrives when the
// Director has nothing to do for longer than a frame (idleWait): nothing
// to draw, no action running, the next timer further than one interval
// away. The event wait ends early for input, window events and work queued
// with runOnMainThread (the platform wakes the loop for it).
//
// Threads: the frame loop's own (one pacer a loop).

#include <chrono>

namespace engine {

class FramePacer {
  public:
    using TimePoint = std::chrono::steady_clock::time_point;

    /// The interval a loop runs at: the Director's animation interval, or
    /// 60 frames a second when none is set.
    static double intervalFor(double animationInterval);

    /// When the frame after the one due at `due` is due, `interval` seconds
    /// later, seen at `now`. More than one interval late: now (no catch-up).
    static TimePoint nextDue(TimePoint due, TimePoint now, double interval);

    /// The longest idle wait: a stop asked for from a signal handler (which
    /// cannot wake the loop) is seen within it.
    static constexpr double kMaxIdleWait = 0.25;

    /// After a frame: how long the loop may wait for events instead of
    /// pacing the next frame, given the Director's secondsUntilNextFrame().
    /// 0 when there is work within one interval (pace as usual); otherwise
    /// the time until that work, at most kMaxIdleWait.
    static double idleWait(double secondsUntilWork, double interval);

    /// The next frame is due one interval after now (after a pause).
    void restart();

    /// Sleeps until the next frame is due, `interval` seconds after the last.
    void wait(double interval);

  private:
    TimePoint due_ = std::chrono::steady_clock::now();
};

}  // namespace engine
