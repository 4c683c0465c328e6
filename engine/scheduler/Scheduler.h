#pragma once
// Scheduler: named timers per target, advanced once per frame by the Director.
//
// Semantics (main thread only):
// - schedule(target, key, cb, interval, repeat, delay): the first firing is
//   `delay` seconds after scheduling when delay > 0, otherwise `interval`
//   seconds after; then one firing every `interval`. `repeat` N fires N + 1
//   times in all; kRepeatForever never ends. Scheduling an existing
//   (target, key) replaces it.
// - A timer keeps its phase: it fires once for every interval fully elapsed,
//   several times in one long frame if need be, and the firings of all timers
//   in one frame run in time order (equal times: in scheduling order). An
//   interval of 0 is a per-frame update: it fires once per frame, at the end
//   of the frame's time (after the timers due within it), with the frame's
//   delta.
// - Callbacks may schedule and unschedule anything, their own key included;
//   an unscheduled timer never fires again, even later in the same frame.
// - Timers of a paused target keep their remaining time and do not fire.
//   Nodes pause their timers while they are not in the running scene, and
//   remove them when destroyed.
// - Times are compared with a tolerance of a microsecond, so that sixty
//   frames of 1/60 s are one full second.

#include <cstdint>
#include <functional>
#include <limits>
#include <memory>
#include <string>
#include <vector>

namespace engine {

class Scheduler {
  public:
    using Callback = std::function<void(float dt)>;
    static constexpr unsigned kRepeatForever = std::numeric_limits<unsigned>::max();

    void schedule(const void* target, const std::string& key, Callback callback, float interval,
                  unsigned repeat = kRepeatForever, float delay = 0.0f, bool paused = false);
    void scheduleOnce(const void* target, const std::string& key, Callback callback, float delay,
                      bool paused = false);
    void unschedule(const void* target, const std::string& key);
    void unscheduleAll(const void* target);
    bool isScheduled(const void* target, const std::string& key) const;

    void pauseTarget(const void* target);
    void resumeTarget(const void* target);

    /// Advances by dt seconds and fires what is due. Called by the Director.
    void update(float dt);
    /// Seconds until the next timer is due (0 when a per-frame update runs
    /// or a timer is already due; infinity when nothing is scheduled).
    /// Paused timers do not count.
    double secondsUntilNextFiring() const;
    /// Seconds advanced so far.
    double time() const { return now_; }
    std::size_t timerCount() const;

  private:
    struct Timer {
        const void* target = nullptr;
        std::string key;
        Callback callback;
        double interval = 0.0;
        double due = 0.0;        // scheduler time of the next firing
        double lastFired = 0.0;  // time of the previous firing (or of scheduling)
        double pausedAt = 0.0;
        unsigned remaining = 0;            // firings left after the next one
        std::uint64_t order = 0;           // scheduling order, for ties
        std::uint64_t notBeforeFrame = 0;  // keeps zero-time timers to one firing a frame
        bool paused = false;
        bool dead = false;
    };

    Timer* find(const void* target, const std::string& key) const;
    Timer* nextDue(double end);
    void sweep();

    // Timers live behind pointers so that a callback may schedule more (the
    // vector may grow) while the firing timer stays where it is.
    std::vector<std::unique_ptr<Timer>> timers_;
    double now_ = 0.0;
    std::uint64_t nextOrder_ = 0;
    std::uint64_t frame_ = 0;
    bool updating_ = false;
};

}  // namespace engine
