/*
 * Keeps a count of quick failures and doubles the wait between retries.
 */
#include "net/QYLoginBackoff.h"

#include <algorithm>

void QYLoginBackoff::connectionEnded(std::int64_t loginMs, std::int64_t endMs, bool outOfStep) {
    if (outOfStep && endMs - loginMs <= kQuickFailureMs) {
        ++failuresInRow_;
        return;
    }
    failuresInRow_ = 0;
    lastDelay_ = 0;
}

QYLoginBackoff::Next QYLoginBackoff::next(int& delaySeconds) {
    if (failuresInRow_ < kFailuresBeforeBackoff || lastDelay_ >= kMaxDelaySeconds) {
        return Next::AsUsual;
    }
    // The wait after 16 would be 32 and is cut to 30, which ends the round.
    lastDelay_ = lastDelay_ == 0 ? kFirstDelaySeconds : std::min(2 * lastDelay_, kMaxDelaySeconds);
    delaySeconds = lastDelay_;
    return Next::RetryLater;
}
