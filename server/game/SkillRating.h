#pragma once
// The hidden skill rating of a player: an Elo-like number that each random
// match's result moves, tied to an expected time for the 35 pairs of a board
// so the matchmaker can turn it into a simulated opponent's rhythm. Pure
// functions; any thread.

#include <array>
#include <cstdint>

namespace mivo::server {

/// Where every new account starts: a slow opponent (about 2.2 s a pair), so
/// a beginner can win and a good player climbs quickly. The lowest rating
/// means about 4.8 s a pair; opponents never get faster than 0.6 s a pair
/// (every tick a clear), which the highest rating passes.
inline constexpr int32_t kStartRating = 1500;
inline constexpr int32_t kLowestRating = 0;
inline constexpr int32_t kHighestRating = 4500;
/// Expected seconds for the 35 pairs at kStartRating.
inline constexpr double kStartSeconds = 77.0;
/// Every this many points the expected time shrinks by kFasterPerStep.
inline constexpr double kRatingStep = 200.0;
inline constexpr double kFasterPerStep = 0.9;
/// Results that count as settling in: the rating moves fast for them.
inline constexpr int32_t kSettlingMatches = 8;
inline constexpr double kSettlingFactor = 160.0;
inline constexpr double kSettledFactor = 64.0;

/// Expected seconds to clear all 35 pairs for a player of `rating`.
double secondsForRating(double rating);
/// The rating whose expected time is `seconds` (not clamped).
double ratingForSeconds(double seconds);
/// The chance (0 to 1) that `rating` beats `opponent`, the Elo curve.
double expectedScore(double rating, double opponent);
/// The rating after one result against an opponent of `opponentRating`;
/// `ratedMatches` results have moved it before. Kept within the bounds.
int32_t ratedAfter(int32_t rating, int32_t ratedMatches, double opponentRating, bool won);

/// Expected seconds for the client's simulated opponent to clear its 35
/// pairs with these stage percentages: five clears a stage, one 0.6 s tick
/// each that clears with the stage's chance.
double expectedSimulatedSeconds(const std::array<int32_t, 7>& percentages);

}  // namespace mivo::server
