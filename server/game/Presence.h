#pragma once
// Who is online on which connection, and the online state each player's
// friends last heard of ("<#F_ONLINE#>": 0 offline, 1 online, 2 in a fight).
// Network thread only.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/game/PresenceShare.h"
#include "server/game/RemotePlayers.h"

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
    /// Here and, in a cluster, on the other processes.
    int32_t onlineCount() const { return static_cast<int32_t>(peers_.size()) + elsewhere_; }

    /// A cluster: changes of players here go to `share`.
    void share(PresenceShare* share) { share_ = share; }
    /// A cluster: bytes for players of other processes go through `relay`.
    void relayThrough(RemotePlayers* relay) { relay_ = relay; }
    RemotePlayers* relay() const { return relay_; }
    /// The player is not here but online on another process.
    bool isElsewhere(int32_t uid) const { return !isOnline(uid) && remote_.count(uid) != 0; }
    /// Online here or on another process this one can relay to.
    bool isReachable(int32_t uid) const {
        return isOnline(uid) || (relay_ != nullptr && isElsewhere(uid));
    }
    /// A player on another process is now in `state` (0: gone); its friends
    /// here are told.
    void remote(int32_t uid, int32_t state, const std::vector<int32_t>& friends);
    /// Runs for each online state of a player of another process heard.
    void onRemoteState(std::function<void(int32_t uid, int32_t state)> hook) {
        remoteState_ = std::move(hook);
    }
    /// How many play on the other processes.
    void setOnlineElsewhere(int32_t count) { elsewhere_ = count; }
    /// The states of every player here, for a process that joins.
    std::vector<std::pair<int32_t, int32_t>> localStates() const;

    /// Bind `uid` to `peer`; returns the older connection it replaces, if any.
    Peer* bind(int32_t uid, Peer& peer);
    /// Forget `peer`; true when it was the uid's current connection.
    bool unbind(Peer& peer);

    int32_t stateOf(int32_t uid) const;
    /// Tell the uid's online friends when its state has changed since the
    /// last time they were told.
    void refresh(int32_t uid);

    /// The uid's friends changed: a cluster's other processes learn whom to
    /// tell of it from now on (its state, unchanged, is told to no one).
    void friendsChanged(int32_t uid);

    /// Send to the uid's current connection, here or on another process;
    /// nothing when it is offline.
    void sendTo(int32_t uid, std::string bytes) const;
    /// As sendTo(), to a connection that announced the messages beyond the
    /// phone's only; a phone-protocol one gets nothing.
    void sendToAnnounced(int32_t uid, const std::string& bytes) const;

    /// Room for `players` online at once (see Accounts::reserve).
    void reserve(std::size_t players) {
        peers_.reserve(players);
        toldState_.reserve(players);
    }

  private:
    /// To the uid's connection on this process only.
    void sendHere(int32_t uid, const std::string& bytes) const;

    Accounts& accounts_;
    std::function<bool(int32_t)> isBusy_;
    std::unordered_map<int32_t, Peer*> peers_;
    std::unordered_map<int32_t, int32_t> toldState_;
    std::unordered_map<int32_t, int32_t> remote_;  // players on other processes
    PresenceShare* share_ = nullptr;
    RemotePlayers* relay_ = nullptr;
    std::function<void(int32_t, int32_t)> remoteState_;
    int32_t elsewhere_ = 0;
};

}  // namespace mivo::server
