#pragma once
// Levels, experience and match rewards. Pure functions; any thread.

#include <cstdint>

namespace mivo::server {

inline constexpr int32_t kMaxLevel = 99;
inline constexpr int32_t kStartNubi = 100;

/// Experience that fills the bar of `level` (the client's sumExp).
int32_t experienceForLevel(int32_t level);

struct Reward {
    int32_t exp = 0;
    int32_t nubi = 0;
};

/// `value + gain` kept within the range of an int32_t: balances never wrap.
int32_t addSaturated(int32_t value, int64_t gain);

Reward randomMatchReward(bool won);
Reward friendFightReward(bool won);

/// Add `gained` experience to (level, currentExp): each time the bar fills
/// the level rises and the rest carries over. At the top level the bar stays
/// full.
void addExperience(int32_t& level, int32_t& currentExp, int32_t gained);

}  // namespace mivo::server
