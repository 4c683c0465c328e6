/*
 * Turns a player's level and rating into a match by drawing an opponent, a difficulty and a target
 * rating in turn. The target becomes a time, the time becomes stage percentages, and the
 * opponent's rating is computed back from those percentages. The draws share one random source, so
 * reordering them changes the match a given seed yields.
 */
#include "server/game/Matchmaker.h"

#include <algorithm>
#include <cmath>
#include <cstdlib>

#include "server/game/Names.h"
#include "server/game/SkillRating.h"

namespace mivo::server {
namespace {

// Rounding and the clamp make the result move in steps, so nearby factors can give identical
// percentages.
std::array<int32_t, 7> scaled(const std::array<double, 7>& shape, double factor) {
    std::array<int32_t, 7> out{};
    for (std::size_t stage = 0; stage < out.size(); ++stage) {
        out[stage] =
            std::clamp<int32_t>(static_cast<int32_t>(std::lround(shape[stage] * factor)), 1, 100);
    }
    return out;
}

}  // namespace

int32_t difficultyForLevel(int32_t level, std::mt19937_64& random) {
    // Level 7 gives 3 + 6 / 3 = 5, so the result is 5 to 7; from level 16 the low end stays at 8.
    const int32_t low = std::clamp<int32_t>(3 + (level - 1) / 3, 3, 8);
    std::uniform_int_distribution<int32_t> spread(0, 2);
    return std::min<int32_t>(10, low + spread(random));
}

std::array<int32_t, 7> percentagesForSeconds(double seconds, std::mt19937_64& random) {
    std::uniform_int_distribution<int32_t> jitter(-5, 5);
    std::array<double, 7> shape{};
    for (std::size_t stage = 0; stage < shape.size(); ++stage) {
        shape[stage] = kBasePercentages[stage] + jitter(random);
    }
    // A larger factor is faster; the time falls steadily with it, so halving
    // the interval finds the factor (to far below one percent's step).
    double slow = 0.0;
    // At this factor even the lowest stage reaches 100, and at 0 each is clamped to 1, so the
    // search spans the whole range. The lowest base of 40 less 5 keeps the divisor at 35 or more.
    double fast = 100.0 / *std::min_element(shape.begin(), shape.end());
    for (int step = 0; step < 40; ++step) {
        const double middle = (slow + fast) / 2;
        if (expectedSimulatedSeconds(scaled(shape, middle)) > seconds) {
            slow = middle;
        } else {
            fast = middle;
        }
    }
    // The two ends may still round to different percentages on either side of the wanted time; the
    // nearer wins, and a tie takes the faster.
    const std::array<int32_t, 7> a = scaled(shape, slow);
    const std::array<int32_t, 7> b = scaled(shape, fast);
    return std::abs(expectedSimulatedSeconds(a) - seconds) <
                   std::abs(expectedSimulatedSeconds(b) - seconds)
               ? a
               : b;
}

RandomMatch pickRandomMatch(int32_t playerLevel, int32_t playerRating,
                            const std::vector<PoolPlayer>& pool, std::mt19937_64& random,
                            int32_t playerUid) {
    std::vector<PoolPlayer> byDistance;
    byDistance.reserve(pool.size());
    for (const PoolPlayer& p : pool) {
        // Compares addresses, so uids share an animal when animalOf returns the same object for
        // both.
        if (playerUid == 0 || &animalOf(p.uid) != &animalOf(playerUid)) {
            byDistance.push_back(p);
        }
    }
    if (byDistance.empty()) {
        byDistance = pool;
    }
    std::sort(byDistance.begin(), byDistance.end(), [&](const PoolPlayer& a, const PoolPlayer& b) {
        const int32_t da = std::abs(a.level - playerLevel);
        const int32_t db = std::abs(b.level - playerLevel);
        // The uid breaks ties, so the order of the pool doesn't affect the pick.
        return da != db ? da < db : a.uid < b.uid;
    });
    const std::size_t choices = std::min<std::size_t>(5, byDistance.size());
    // An empty pool would make choices - 1 wrap around, hence the precondition.
    std::uniform_int_distribution<std::size_t> pick(0, choices - 1);
    const PoolPlayer& opponent = byDistance[pick(random)];

    RandomMatch match;
    match.opponentUid = opponent.uid;
    match.difficulty = difficultyForLevel(playerLevel, random);
    std::uniform_real_distribution<double> spread(-kMatchSpread, kMatchSpread);
    const double target = playerRating + spread(random);
    match.percentages = percentagesForSeconds(secondsForRating(target), random);
    // Rated from the final percentages, since rounding and clamping can miss the target.
    match.opponentRating = ratingForSeconds(expectedSimulatedSeconds(match.percentages));
    return match;
}

}  // namespace mivo::server
