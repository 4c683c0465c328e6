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
    // The rating whose expected time the percentages give: what the result
    // of this match is measured against.
    double opponentRating = 0;
};

/// The client's own rhythm: slow in the middle of the board, fast at its
/// start and end. The matchmaker scales it to the wanted speed.
inline constexpr std::array<int32_t, 7> kBasePercentages = {85, 65, 55, 40, 60, 75, 85};
/// The opponent's rating is the player's plus or minus up to this, so both
/// wins and losses happen at any rating.
inline constexpr double kMatchSpread = 120.0;

/// Board difficulty for a player of `level`: 3 to 5 picture types for a
/// beginner, rising by one every three levels, up to 8 to 10.
int32_t difficultyForLevel(int32_t level, std::mt19937_64& random);

/// Stage percentages around kBasePercentages (each stage shifted by up to 5)
/// scaled so that their expected time for 35 pairs is as close to
/// `seconds` as whole percentages from 1 to 100 allow.
std::array<int32_t, 7> percentagesForSeconds(double seconds, std::mt19937_64& random);

/// An opponent near the player's level (one of the closest few, for the
/// name and picture shown) playing at about the player's rating. `pool`
/// must not be empty. With `playerUid` set, never one whose animal (name and
/// head picture) is the player's own, so the two bars of a match can be told
/// apart, unless the pool holds no other animal.
RandomMatch pickRandomMatch(int32_t playerLevel, int32_t playerRating,
                            const std::vector<PoolPlayer>& pool, std::mt19937_64& random,
                            int32_t playerUid = 0);

}  // namespace mivo::server
