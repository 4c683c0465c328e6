/*
 * Draws cards and finds the milestone a draw completes: going from 4 to 5 gives 1, 9 to 10 gives
 * 2, 5 to 6 gives 0.
 */
#include "server/game/CardDraw.h"

namespace mivo::server {

int32_t gatherNumber(int distinctBefore, int distinctAfter) {
    if (distinctBefore < kCardCount && distinctAfter >= kCardCount) {
        return 2;
    }
    if (distinctBefore < 5 && distinctAfter >= 5) {
        return 1;
    }
    return 0;
}

int32_t drawCardNumber(std::mt19937_64& random) {
    std::uniform_int_distribution<int32_t> card(1, kCardCount);
    return card(random);
}

}  // namespace mivo::server
