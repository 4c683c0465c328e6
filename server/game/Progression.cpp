#include "server/game/Progression.h"

namespace mivo::server {

int32_t experienceForLevel(int32_t level) {
    if (level < 1) {
        level = 1;
    }
    return 80 + 20 * level;
}

Reward randomMatchReward(bool won) {
    return won ? Reward{30, 20} : Reward{10, 5};
}

Reward friendFightReward(bool won) {
    return won ? Reward{40, 30} : Reward{15, 10};
}

void addExperience(int32_t& level, int32_t& currentExp, int32_t gained) {
    if (gained > 0) {
        currentExp += gained;
    }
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
