#pragma once
// Picks the opponent of a random match from the pool of simulated players and
// the parameters the client's simulated opponent plays by. Pure functions of
// their input and the random source; any thread.

#include <array>
#include <cstdint>
#include <random>
#include <vector>

namespace mivo::server {

struct PoolPlayer {
    int32_t uid = 0;
    int32_t level = 1;
};

struct RandomMatch {
    int32_t opponentUid = 0;
    int32_t difficulty = 6;  // picture types on the board, 3 to 10
    // Per stage of five pairs, the chance in percent (1 to 100) that the
    // simulated opponent clears a pair in one 0.6 s tick: higher is faster.
    std::array<int32_t, 7> percentages{};
};

/// The client's own defaults: an opponent of about the player's strength,
/// slow in the middle of the board and fast at its start and end.
inline constexpr std::array<int32_t, 7> kBasePercentages = {85, 65, 55, 40, 60, 75, 85};

/// Board difficulty for a player of `level`: 3 to 5 picture types for a
/// beginner, rising by one every three levels, up to 8 to 10.
int32_t difficultyForLevel(int32_t level, std::mt19937_64& random);

/// An opponent near the player's level (one of the closest few) whose
/// percentages scale with the level difference and some luck. `pool` must not
/// be empty.
RandomMatch pickRandomMatch(int32_t playerLevel, const std::vector<PoolPlayer>& pool,
                            std::mt19937_64& random);

}  // namespace mivo::server
