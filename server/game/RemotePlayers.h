#pragma once
// Players online on another process of the cluster, as the game reaches
// them: bytes for such a player go to its connection there, and a request
// of a player here that belongs to another process's invitation goes to
// that process. The cluster layer implements it over the broker; a lone
// process has none. Network thread only; neither call waits.

#include <cstdint>
#include <string>

#include "server/wire/Request.h"

namespace mivo::server {

class RemotePlayers {
  public:
    virtual ~RemotePlayers() = default;
    /// Queue `bytes` for `uid`'s connection on its process; false when no
    /// process is known to hold it.
    virtual bool sendTo(int32_t uid, const std::string& bytes) = 0;
    /// As sendTo(), but only a connection that announced the messages
    /// beyond the phone's takes them; any other drops them there.
    virtual bool sendToAnnounced(int32_t uid, const std::string& bytes) = 0;
    /// Hand `from`'s request (a player here) to the process that holds
    /// `there`; false when none is known to.
    virtual bool forward(int32_t there, int32_t from, const Request& request) = 0;
    /// Tell `uid`'s process that its player is (`held`) or is no longer in
    /// a room here whose other player is `other`; `over`: its fight has
    /// ended (the result screen).
    virtual void roomHeld(int32_t uid, int32_t other, bool held, bool over) = 0;
    /// `uid` has come online on its process while still in a room here:
    /// that process counts it in the room, unless it has gone to the lobby
    /// since it logged in, which leaves the room as on one process.
    virtual void roomStillHeld(int32_t uid, int32_t other, bool over) = 0;
    /// Room `roomId` is (`lives`) or is no longer held here: a rejoin of its
    /// players on another process finds it by its id.
    virtual void roomLives(int32_t roomId, bool lives) = 0;
    /// `uid`, a player here, rejoins room `roomId`, which this process does
    /// not hold: the process holding it answers, through the relay; when
    /// none does, the game's rejoinUnheld() answers here.
    virtual void rejoinElsewhere(int32_t uid, int32_t roomId) = 0;
    /// A fight here ended: `uid`'s owner pays it and sends the result.
    /// `owner`: the process whose claim took the account from here, when the
    /// shared presence does not place it yet; with neither (offline
    /// everywhere), the game's rewardFromElsewhere() runs here.
    virtual void reward(int32_t uid, bool won, int32_t exp, int32_t nubi,
                        const std::string& owner) = 0;
};

}  // namespace mivo::server
