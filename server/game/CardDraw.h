#pragma once
// The card draw: what it costs, which card comes out and which collection
// milestone it completes. Pure functions; any thread.

#include <cstdint>
#include <random>

namespace mivo::server {

inline constexpr int32_t kCardDrawCost = 50;
inline constexpr int32_t kCardCount = 10;

/// Milestone reached when a draw takes the number of different cards owned
/// from `distinctBefore` to `distinctAfter`: 1 at five, 2 at all ten, else 0.
int32_t gatherNumber(int distinctBefore, int distinctAfter);

/// A card number from 1 to 10, all equally likely.
int32_t drawCardNumber(std::mt19937_64& random);

}  // namespace mivo::server
