/*
 * Converts between ratings and expected clearing times, and moves a rating after a match.
 * secondsForRating() and ratingForSeconds() are inverses on an exponential curve; ratedAfter()
 * applies the Elo step built on expectedScore().
 */
#include "server/game/SkillRating.h"

#include <algorithm>
#include <cmath>

#include "server/store/Store.h"

namespace mivo::server {
namespace {

constexpr double kTickSeconds = 0.6;
constexpr double kClearsPerStage = 5.0;

static_assert(kNewAccountRating == kStartRating, "new rows start at the start rating");

}  // namespace

double secondsForRating(double rating) {
    // A rating of 1700 is one step above the start: 77 * 0.9 = 69.3 seconds.
    return kStartSeconds * std::pow(kFasterPerStep, (rating - kStartRating) / kRatingStep);
}

double ratingForSeconds(double seconds) {
    // Needs seconds above 0, because of the logarithm.
    return kStartRating +
           kRatingStep * std::log(seconds / kStartSeconds) / std::log(kFasterPerStep);
}

double expectedScore(double rating, double opponent) {
    return 1.0 / (1.0 + std::pow(10.0, (opponent - rating) / 400.0));
}

int32_t ratedAfter(int32_t rating, int32_t ratedMatches, double opponentRating, bool won) {
    const double factor = ratedMatches < kSettlingMatches ? kSettlingFactor : kSettledFactor;
    const double score = won ? 1.0 : 0.0;
    // A win between two players at 1500 gives 1500 + 160 * 0.5 = 1580 while settling, 1532
    // afterwards.
    const double next = rating + factor * (score - expectedScore(rating, opponentRating));
    return static_cast<int32_t>(
        std::clamp<double>(std::lround(next), kLowestRating, kHighestRating));
}

double expectedSimulatedSeconds(const std::array<int32_t, 7>& percentages) {
    double seconds = 0;
    for (int32_t percent : percentages) {
        // The client counts a percentage of 0 or less as 1 and clears every
        // tick from 100 up.
        const double chance = std::clamp(percent, 1, 100) / 100.0;
        // A clear takes 1 / chance ticks on average: at 50 percent a stage lasts 6 seconds, at 100
        // percent 3.
        seconds += kClearsPerStage * kTickSeconds / chance;
    }
    return seconds;
}

}  // namespace mivo::server
