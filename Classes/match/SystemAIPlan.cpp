/*
 * Draws the opponent's ticks one at a time, stage by stage, until each stage holds its clears, so
 * the number of clears is fixed while the plan's length is left to chance.
 */
#include "match/SystemAIPlan.h"

#include "board/BoardRandom.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"

int systemAIStagePercent(int percent) {
    return percent <= 0 ? 1 : percent;
}

void appendSystemAIPlan(std::vector<bool>& operations, const SystemAIDifficulty& difficulty,
                        const engine::WallClock& clock) {
    seedRandom(clock);
    rand01();  // the first draw after a reseed is discarded
    for (int stage = 0; stage < kSystemAIStageCount; ++stage) {
        const int given = difficulty[static_cast<size_t>(stage)];
        const int percent = systemAIStagePercent(given);
        if (percent != given) {
            engine::log("systemAIDifficulty[%d] = %d is not positive, using %d", stage, given,
                        percent);
        }
        // At 25 %, p is 0.25 and five clears take 20 ticks on average; misses are appended too and
        // only lengthen the stage.
        const float p = static_cast<float>(percent) / 100.0f;
        int clears = 0;
        while (clears < kSystemAIClearsPerStage) {
            const bool clear = rand01() < p;
            operations.push_back(clear);
            clears += clear ? 1 : 0;
        }
    }
}

void appendSystemAIPlan(std::vector<bool>& operations, const SystemAIDifficulty& difficulty) {
    appendSystemAIPlan(operations, difficulty, engine::WallClock::current());
}
