#pragma once
// Clocks. The Director reads frame time from a Clock; the game's random seed
// and timestamps read a WallClock. Both are injectable so tests are exact.

#include <cstdint>

namespace engine {

/// Monotonic seconds for the frame loop.
class Clock {
  public:
    virtual ~Clock() = default;
    virtual double now() const = 0;
};

/// The real monotonic clock (desktop).
class SteadyClock final : public Clock {
  public:
    double now() const override;
};

/// A clock that only moves when a test (or the headless runner) moves it.
class ManualClock final : public Clock {
  public:
    double now() const override { return now_; }
    void set(double seconds) { now_ = seconds; }
    void add(double seconds) { now_ += seconds; }

  private:
    double now_ = 0.0;
};

/// Wall-clock time since the Unix epoch.
class WallClock {
  public:
    virtual ~WallClock() = default;
    virtual std::int64_t milliseconds() const = 0;
    std::int64_t seconds() const { return milliseconds() / 1000; }

    /// The process-wide source (the system clock unless a test replaced it).
    static WallClock& current();
    /// Installs `clock` (not owned; null restores the system clock).
    static void setCurrent(WallClock* clock);
};

class SystemWallClock final : public WallClock {
  public:
    std::int64_t milliseconds() const override;
};

/// Returns `start` on the first reading, then start + step, start + 2·step …
class SteppingWallClock final : public WallClock {
  public:
    SteppingWallClock(std::int64_t startMs, std::int64_t stepMs) : next_(startMs), step_(stepMs) {}
    std::int64_t milliseconds() const override {
        std::int64_t v = next_;
        next_ += step_;
        return v;
    }

  private:
    mutable std::int64_t next_;
    std::int64_t step_;
};

}  // namespace engine
