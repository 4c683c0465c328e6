#pragma once
// Who is online on which connection, and the online state each player's
// friends last heard of ("<#F_ONLINE#>": 0 offline, 1 online, 2 in a fight).
// Network thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

namespace mivo::server {

class Accounts;
class Peer;

class Presence {
  public:
    /// `isBusy(uid)`: the player is in a fight room or a random match.
    Presence(Accounts& accounts, std::function<bool(int32_t)> isBusy)
        : accounts_(accounts), isBusy_(std::move(isBusy)) {}

    /// The connection of an online uid, or null.
    Peer* peerOf(int32_t uid) const;
    bool isOnline(int32_t uid) const { return peerOf(uid) != nullptr; }
    int32_t onlineCount() const { return static_cast<int32_t>(peers_.size()); }

    /// Bind `uid` to `peer`; returns the older connection it replaces, if any.
    Peer* bind(int32_t uid, Peer& peer);
    /// Forget `peer`; true when it was the uid's current connection.
    bool unbind(Peer& peer);

    int32_t stateOf(int32_t uid) const;
    /// Tell the uid's online friends when its state has changed since the
    /// last time they were told.
    void refresh(int32_t uid);

    /// Send to the uid's current connection; nothing when it is offline.
    void sendTo(int32_t uid, std::string bytes) const;

    /// Room for `players` online at once (see Accounts::reserve).
    void reserve(std::size_t players) {
        peers_.reserve(players);
        toldState_.reserve(players);
    }

  private:
    Accounts& accounts_;
    std::function<bool(int32_t)> isBusy_;
    std::unordered_map<int32_t, Peer*> peers_;
    std::unordered_map<int32_t, int32_t> toldState_;
};

}  // namespace mivo::server
