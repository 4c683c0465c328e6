#pragma once
// The simulated opponent's plan: one entry per 0.6-second tick, true when the
// opponent clears a pair in that tick. Seven stages of five clears each make
// the 35 pairs of a board; stage j's percentage sets its rhythm. The single-
// player scene's initSystemAIData draws the plan with this function and its
// tick timer plays it.
//
// Main thread (it reseeds the process-wide lrand48 generator).

#include <array>
#include <vector>

namespace engine {
class WallClock;
}

constexpr int kSystemAIStageCount = 7;
constexpr int kSystemAIClearsPerStage = 5;

using SystemAIDifficulty = std::array<int, kSystemAIStageCount>;

/// A percentage as the plan uses it: values of 0 or less would make their
/// stage endless and count as 1; values of 100 or more make every tick of
/// the stage a clear (barring rand01 = 1.0) and are kept as they are.
int systemAIStagePercent(int percent);

/// Appends a fresh plan to `operations`: seedRandom from `clock`, one rand01
/// discarded, then per stage draws r = rand01 and appends r < percent / 100
/// until the stage holds five true entries. Logs each clamped percentage.
void appendSystemAIPlan(std::vector<bool>& operations, const SystemAIDifficulty& difficulty,
                        const engine::WallClock& clock);
/// The same with the process's current wall clock.
void appendSystemAIPlan(std::vector<bool>& operations, const SystemAIDifficulty& difficulty);
