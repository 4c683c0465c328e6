#pragma once
// The random source of the board and of the simulated opponent: the process's
// POSIX 48-bit generator, reseeded from the wall clock.
//
// The generator is process-wide state (lrand48/srand48), so every user that
// reseeds restarts the sequence for all others; the game only draws on the
// main thread. The wall clock is injectable so a seed is reproducible.

namespace engine {
class WallClock;
}

/// lrand48() / 2^31 as a float. Lies in [0, 1]; the float rounding makes 1.0
/// itself occur for the largest generator values, so every index computed from
/// it must be limited to its range. Main thread.
float rand01();

/// srand48(seconds × 1000 + milliseconds) of one reading of `clock`. Main thread.
void seedRandom(const engine::WallClock& clock);
/// The same with the process's current wall clock. Main thread.
void seedRandom();
