/*
 * Reads the real clocks, steady seconds for frames and Unix milliseconds for timestamps, and holds
 * the process-wide slot that can replace the wall clock.
 */
#include "engine/core/Clock.h"

#include <atomic>
#include <chrono>

namespace engine {

double SteadyClock::now() const {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

std::int64_t SystemWallClock::milliseconds() const {
    using namespace std::chrono;
    return duration_cast<std::chrono::milliseconds>(system_clock::now().time_since_epoch()).count();
}

namespace {
std::atomic<WallClock*>& installed() {
    static std::atomic<WallClock*> clock{nullptr};
    return clock;
}
}  // namespace

WallClock& WallClock::current() {
    static SystemWallClock system;
    WallClock* c = installed().load();
    // Null marks an empty slot, so setCurrent(nullptr) restores the system clock without a special
    // case.
    return c != nullptr ? *c : system;
}

void WallClock::setCurrent(WallClock* clock) {
    installed().store(clock);
}

}  // namespace engine
