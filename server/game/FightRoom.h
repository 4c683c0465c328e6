#pragma once
// One friend-fight room: two players, their clear counts and where the fight
// stands. Plain data with small queries; the rules live in FightRooms.

#include <array>
#include <chrono>
#include <cstdint>

namespace mivo::server {

using SteadyTime = std::chrono::steady_clock::time_point;

inline constexpr int32_t kPairsPerBoard = 35;
/// A fight quit with fewer clears than this (both players together) pays
/// nobody: nothing was played.
inline constexpr int32_t kClearsForAPaidQuit = 5;

enum class RoomState {
    Waiting,  // both opened the match scene; waiting for both "ready"
    Playing,  // "<#GAME_START#>" sent; counting clears
    Over,     // result sent; rematch or leave
};

struct RoomPlayer {
    int32_t uid = 0;
    int32_t count = 0;    // clears credited
    int32_t pending = 0;  // clears received faster than a player can clear, credited later
    SteadyTime lastCredit{};
    bool ready = false;
    bool startDelivered = false;  // "<#GAME_START#>" reached a live connection
    bool wantsRematch = false;
    bool left = false;  // left the room for the lobby
};

struct FightRoom {
    int32_t id = 0;
    int32_t difficulty = 6;
    RoomState state = RoomState::Waiting;
    std::array<RoomPlayer, 2> players;
    SteadyTime lastProgress{};

    RoomPlayer* player(int32_t uid) {
        for (RoomPlayer& p : players) {
            if (p.uid == uid) {
                return &p;
            }
        }
        return nullptr;
    }
    RoomPlayer* other(int32_t uid) {
        if (players[0].uid == uid) {
            return &players[1];
        }
        return players[1].uid == uid ? &players[0] : nullptr;
    }
};

const char* roomStateName(RoomState state);

}  // namespace mivo::server
