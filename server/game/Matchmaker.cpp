#include "server/game/Matchmaker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

namespace mivo::server {

int32_t difficultyForLevel(int32_t level, std::mt19937_64& random) {
    const int32_t low = std::clamp<int32_t>(3 + (level - 1) / 3, 3, 8);
    std::uniform_int_distribution<int32_t> spread(0, 2);
    return std::min<int32_t>(10, low + spread(random));
}

RandomMatch pickRandomMatch(int32_t playerLevel, const std::vector<PoolPlayer>& pool,
                            std::mt19937_64& random) {
    std::vector<PoolPlayer> byDistance = pool;
    std::sort(byDistance.begin(), byDistance.end(), [&](const PoolPlayer& a, const PoolPlayer& b) {
        const int32_t da = std::abs(a.level - playerLevel);
        const int32_t db = std::abs(b.level - playerLevel);
        return da != db ? da < db : a.uid < b.uid;
    });
    const std::size_t choices = std::min<std::size_t>(5, byDistance.size());
    std::uniform_int_distribution<std::size_t> pick(0, choices - 1);
    const PoolPlayer& opponent = byDistance[pick(random)];

    RandomMatch match;
    match.opponentUid = opponent.uid;
    match.difficulty = difficultyForLevel(playerLevel, random);
    // A stronger opponent plays faster: 4 % per level of difference, plus or
    // minus 15 % of luck, never slower than half nor faster than one and a
    // half times the base rhythm.
    std::uniform_real_distribution<double> luck(-0.15, 0.15);
    const double skill =
        std::clamp(1.0 + 0.04 * (opponent.level - playerLevel) + luck(random), 0.5, 1.5);
    std::uniform_int_distribution<int32_t> jitter(-5, 5);
    for (std::size_t stage = 0; stage < match.percentages.size(); ++stage) {
        const double value = kBasePercentages[stage] * skill + jitter(random);
        match.percentages[stage] =
            std::clamp<int32_t>(static_cast<int32_t>(std::lround(value)), 1, 100);
    }
    return match;
}

}  // namespace mivo::server
