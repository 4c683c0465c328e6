/*
 * Gives log lines a word for each room state, and "?" for a value outside the enum.
 */
#include "server/game/FightRoom.h"

namespace mivo::server {

const char* roomStateName(RoomState state) {
    switch (state) {
        case RoomState::Waiting:
            return "waiting";
        case RoomState::Playing:
            return "playing";
        case RoomState::Over:
            return "over";
    }
    return "?";
}

}  // namespace mivo::server
