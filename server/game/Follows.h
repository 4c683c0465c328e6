#pragma once
// Follows: one player following another, recorded after the caller knows
// who asks — the follow API by its signed token, a game connection by the
// uid proven on it (a page or a desktop that holds no signing prefix). Both
// give the same answers and log the same lines. Any thread that may use
// `store`.

#include <cstdint>

namespace mivo::server {

class Logger;
class Store;

/// The follow API's result codes; "<#FOLLOW#>" answers with them too.
enum class FollowResult : int32_t {
    Recorded = 0,
    Oneself = 3,
    NoSuchUser = 4,
    NotSaved = 5,
    SimulatedFollower = 6,
};

FollowResult recordFollow(Store& store, Logger& log, int32_t follower, int32_t followee);

}  // namespace mivo::server
