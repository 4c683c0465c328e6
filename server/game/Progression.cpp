/*
 * Computes level-ups and match rewards, with sums that stop at the integer limits instead of
 * wrapping.
 */
#include "server/game/Progression.h"

#include <algorithm>
#include <limits>

namespace mivo::server {

int32_t experienceForLevel(int32_t level) {
    if (level < 1) {
        level = 1;
    }
    // Level 1 needs 100, level 99 needs 2060.
    return 80 + 20 * level;
}

int32_t addSaturated(int32_t value, int64_t gain) {
    const int64_t sum = static_cast<int64_t>(value) + gain;
    return static_cast<int32_t>(std::clamp<int64_t>(sum, std::numeric_limits<int32_t>::min(),
                                                    std::numeric_limits<int32_t>::max()));
}

Reward randomMatchReward(bool won) {
    return won ? Reward{30, 20} : Reward{10, 5};
}

Reward friendFightReward(bool won) {
    return won ? Reward{40, 30} : Reward{15, 10};
}

void addExperience(int32_t& level, int32_t& currentExp, int32_t gained) {
    if (gained > 0) {
        currentExp = addSaturated(currentExp, gained);
    }
    // Level 1 with 90 and 130 gained holds 220: 100 pays for level 2, and the remaining 120
    // exactly fills that bar, which gives level 3 with 0.
    while (level < kMaxLevel && currentExp >= experienceForLevel(level)) {
        currentExp -= experienceForLevel(level);
        ++level;
    }
    if (level >= kMaxLevel) {
        level = kMaxLevel;
        if (currentExp > experienceForLevel(level)) {
            currentExp = experienceForLevel(level);
        }
    }
}

}  // namespace mivo::server
