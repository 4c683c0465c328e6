/*
 * Keeps timers in a flat list and fires them in time order as a frame's time passes. update()
 * keeps asking nextDue() for the earliest eligible timer, moves now_ to its firing time, books the
 * next firing and runs the callback, until nothing is due within the frame. Cancelling only marks
 * a timer dead; sweep() frees the marked ones, and during update() that waits until the loop has
 * ended, because the loop still holds a pointer to the firing timer. Targets are compared by
 * address and not dereferenced.
 */
#include "engine/scheduler/Scheduler.h"

#include <algorithm>
#include <limits>

namespace engine {
namespace {
constexpr double kEpsilon = 1e-6;
}

// Dead timers are skipped because a replaced one can share its key with its successor until the
// next sweep. schedule() cancels the old timer first, so at most one live match exists.
Scheduler::Timer* Scheduler::find(const void* target, const std::string& key) const {
    for (const auto& t : timers_) {
        if (!t->dead && t->target == target && t->key == key) {
            return t.get();
        }
    }
    return nullptr;
}

void Scheduler::schedule(const void* target, const std::string& key, Callback callback,
                         float interval, unsigned repeat, float delay, bool paused) {
    unschedule(target, key);
    auto t = std::make_unique<Timer>();
    t->target = target;
    t->key = key;
    t->callback = std::move(callback);
    t->interval = std::max(0.0f, interval);
    // A positive delay replaces the first interval instead of adding to it: interval 1, delay 3
    // fires at 3, 4, 5 seconds after scheduling.
    double first = delay > 0.0f ? static_cast<double>(delay) : t->interval;
    // Inside a callback now_ is the firing time, not the frame's end. A callback run at 1.0 in a
    // frame ending at 1.5 can schedule a 0.25 s timer that still fires in this frame, at 1.25.
    t->due = now_ + first;
    t->lastFired = now_;
    t->remaining = repeat;
    t->order = nextOrder_++;
    // Scheduled from a callback with nothing to wait: first firing next frame.
    t->notBeforeFrame = (updating_ && first <= 0.0) ? frame_ + 1 : 0;
    t->paused = paused;
    t->pausedAt = now_;
    timers_.push_back(std::move(t));
}

void Scheduler::scheduleOnce(const void* target, const std::string& key, Callback callback,
                             float delay, bool paused) {
    // A one-shot is a timer of zero repeats whose only firing is at `delay`.
    unschedule(target, key);
    // The delay is passed as the interval, with no separate delay, so a zero delay makes the timer
    // rank and fire like a per-frame update, once.
    schedule(target, key, std::move(callback), std::max(0.0f, delay), 0, 0.0f, paused);
}

void Scheduler::unschedule(const void* target, const std::string& key) {
    if (Timer* t = find(target, key)) {
        t->dead = true;
    }
    if (!updating_) {
        sweep();
    }
}

void Scheduler::unscheduleAll(const void* target) {
    for (auto& t : timers_) {
        if (t->target == target) {
            t->dead = true;
        }
    }
    if (!updating_) {
        sweep();
    }
}

bool Scheduler::isScheduled(const void* target, const std::string& key) const {
    return find(target, key) != nullptr;
}

void Scheduler::pauseTarget(const void* target) {
    for (auto& t : timers_) {
        if (t->target == target && !t->paused) {
            t->paused = true;
            t->pausedAt = now_;
        }
    }
}

void Scheduler::resumeTarget(const void* target) {
    for (auto& t : timers_) {
        if (t->target == target && t->paused) {
            // Both times move by the length of the pause. Paused at 2 with due 3 and resumed at
            // 10, the timer becomes due at 11, and its next elapsed time leaves out the 8 seconds.
            double shift = now_ - t->pausedAt;
            t->due += shift;
            t->lastFired += shift;
            t->paused = false;
        }
    }
}

// A zero-interval timer is a per-frame update: it fires at the end of the
// frame's time, so it sees the whole frame's delta, after the timers due
// within the frame.
static double firingTime(double due, double interval, double end) {
    return interval <= kEpsilon ? std::max(due, end) : due;
}

// Picks the timer to fire next without changing anything, or null when the frame has no more work.
// It is a full scan each time, since the previous callback may have added, paused or cancelled
// timers.
Scheduler::Timer* Scheduler::nextDue(double end) {
    Timer* best = nullptr;
    double bestTime = 0.0;
    for (auto& p : timers_) {
        Timer* t = p.get();
        if (t->dead || t->paused || t->notBeforeFrame > frame_ || t->due > end + kEpsilon) {
            continue;
        }
        double at = firingTime(t->due, t->interval, end);
        // Ties: timers with an interval before per-frame updates, then the
        // order of scheduling.
        auto rank = [](const Timer* x) { return x->interval <= kEpsilon ? 1 : 0; };
        if (best == nullptr || at < bestTime - kEpsilon ||
            (at <= bestTime + kEpsilon &&
             (rank(t) < rank(best) || (rank(t) == rank(best) && t->order < best->order)))) {
            best = t;
            bestTime = at;
        }
    }
    return best;
}

void Scheduler::update(float dt) {
    ++frame_;
    const double end = now_ + std::max(0.0f, dt);
    updating_ = true;
    // A long frame catches up here: with interval 0.5 and dt 1.2 from time 0, the timer fires at
    // 0.5 and 1.0, each with an elapsed time of 0.5, and stays due at 1.5.
    while (Timer* t = nextDue(end)) {
        // Timers tied within the tolerance can be taken slightly out of time order; the max keeps
        // the clock from stepping back.
        now_ = std::max(now_, firingTime(t->due, t->interval, end));
        float elapsed = static_cast<float>(now_ - t->lastFired);
        t->lastFired = now_;
        // All bookkeeping comes before the callback, so a timer on its last firing already counts
        // as unscheduled inside it, and a callback that reschedules its key is not overwritten
        // afterwards.
        if (t->remaining == 0) {
            t->dead = true;
        } else {
            if (t->remaining != kRepeatForever) {
                --t->remaining;
            }
            // The next time is counted from the planned time, not from now_, so rounding in the
            // clock does not shift the phase.
            t->due = t->interval <= kEpsilon ? now_ : t->due + t->interval;
            // Its new due time lies within this frame, so without the frame bar nextDue() would
            // return it again and the loop would not end.
            if (t->interval <= kEpsilon) {
                t->notBeforeFrame = frame_ + 1;
            }
        }
        // The timer object stays alive (at worst marked dead) until sweep(),
        // so the callback may unschedule or replace its own key.
        t->callback(elapsed);
    }
    // The last firing may lie before the end, or past it by up to the tolerance; the clock must
    // finish exactly on the frame's end.
    now_ = end;
    updating_ = false;
    sweep();
}

double Scheduler::secondsUntilNextFiring() const {
    double soonest = std::numeric_limits<double>::infinity();
    for (const auto& t : timers_) {
        if (t->dead || t->paused) {
            continue;
        }
        double wait = t->interval <= kEpsilon ? 0.0 : std::max(0.0, t->due - now_);
        soonest = std::min(soonest, wait);
    }
    return soonest;
}

// Destroys the timers together with their callbacks, so it must not run while a callback is
// executing.
void Scheduler::sweep() {
    timers_.erase(std::remove_if(timers_.begin(), timers_.end(),
                                 [](const std::unique_ptr<Timer>& t) { return t->dead; }),
                  timers_.end());
}

std::size_t Scheduler::timerCount() const {
    return static_cast<std::size_t>(std::count_if(
        timers_.begin(), timers_.end(), [](const std::unique_ptr<Timer>& t) { return !t->dead; }));
}

}  // namespace engine
