#include "board/BoardRandom.h"

#include <cstdint>
#include <cstdlib>

#include "engine/core/Clock.h"

float rand01() {
    return static_cast<float>(lrand48()) / 2147483648.0f;
}

void seedRandom(const engine::WallClock& clock) {
    // One reading only: a stepping test clock must advance once per seed.
    const std::int64_t ms = clock.milliseconds();
    const std::int64_t seconds = ms / 1000;
    const std::int64_t millis = ms % 1000;
    srand48(static_cast<long>(seconds * 1000 + millis));
}

void seedRandom() {
    seedRandom(engine::WallClock::current());
}
