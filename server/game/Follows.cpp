#include "server/game/Follows.h"

#include <optional>

#include "server/core/Logger.h"
#include "server/store/Store.h"

namespace mivo::server {

FollowResult recordFollow(Store& store, Logger& log, int32_t follower, int32_t followee) {
    if (follower == followee) {
        return FollowResult::Oneself;
    }
    const std::optional<AccountRow> account = store.account(follower);
    if (!account || !store.accountExists(followee)) {
        // A read the database left unanswered finds no account either: that
        // is "not saved" (try again), not a uid that does not exist.
        if (store.stalled()) {
            log.line("follow request %d -> %d not saved: the database did not answer", follower,
                     followee);
            return FollowResult::NotSaved;
        }
        log.line("follow request %d -> %d refused: no such account", follower, followee);
        return FollowResult::NoSuchUser;
    }
    if (account->bot) {
        // Only players follow; a simulated player is only ever followed.
        log.line("follow request %d -> %d refused: the follower is a simulated player", follower,
                 followee);
        return FollowResult::SimulatedFollower;
    }
    if (!store.addFollow(follower, followee)) {
        return FollowResult::NotSaved;
    }
    log.line("follow recorded: %d follows %d", follower, followee);
    return FollowResult::Recorded;
}

}  // namespace mivo::server
