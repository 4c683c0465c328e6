/*
 * Paces a loop against a running due time rather than sleeping a fixed span, so small delays do
 * not add up.
 */
#include "engine/platform/FramePacer.h"

#include <algorithm>
#include <thread>

namespace engine {

double FramePacer::intervalFor(double animationInterval) {
    return animationInterval > 0.0 ? animationInterval : 1.0 / 60.0;
}

FramePacer::TimePoint FramePacer::nextDue(TimePoint due, TimePoint now, double interval) {
    auto step = std::chrono::duration_cast<std::chrono::steady_clock::duration>(
        std::chrono::duration<double>(interval));
    due += step;
    // With a 16 ms step and due at 100, now 110 gives 116, a 6 ms sleep; now 200 is over a step
    // late, so missed frames are dropped instead of rushed through.
    if (due < now - step) {
        return now;
    }
    return due;
}

double FramePacer::idleWait(double secondsUntilWork, double interval) {
    // Written as a negation so that NaN also means no idle wait.
    if (!(secondsUntilWork > interval)) {
        return 0.0;
    }
    return std::min(secondsUntilWork, kMaxIdleWait);
}

void FramePacer::restart() {
    due_ = std::chrono::steady_clock::now();
}

void FramePacer::wait(double interval) {
    auto now = std::chrono::steady_clock::now();
    due_ = nextDue(due_, now, interval);
    if (due_ > now) {
        std::this_thread::sleep_until(due_);
    }
}

}  // namespace engine
