/*
 * Tracks who is connected to this process and what other processes report about their players, and
 * turns changes into messages for friends. A connection here takes precedence over a remote entry,
 * both for the state and for sending. bind() and unbind() only change the connection map and tell
 * no one; friends hear of it when refresh() compares the present state with the last one told.
 */
#include "server/game/Presence.h"

#include "server/game/Accounts.h"
#include "server/game/Peer.h"
#include "server/wire/Messages.h"

namespace mivo::server {

Peer* Presence::peerOf(int32_t uid) const {
    const auto found = peers_.find(uid);
    return found == peers_.end() ? nullptr : found->second;
}

Peer* Presence::bind(int32_t uid, Peer& peer) {
    // A new uid gets a null slot here, so a first bind returns null, as does binding the same peer
    // again.
    Peer*& slot = peers_[uid];
    Peer* older = slot == &peer ? nullptr : slot;
    slot = &peer;
    return older;
}

bool Presence::unbind(Peer& peer) {
    const auto found = peers_.find(peer.uid());
    // A connection that bind() has replaced may still be unbound later; comparing the pointers
    // keeps it from removing its successor.
    if (found == peers_.end() || found->second != &peer) {
        return false;
    }
    peers_.erase(found);
    return true;
}

int32_t Presence::stateOf(int32_t uid) const {
    if (!isOnline(uid)) {
        const auto there = remote_.find(uid);
        return there == remote_.end() ? 0 : there->second;
    }
    return isBusy_(uid) ? 2 : 1;
}

void Presence::refresh(int32_t uid) {
    const int32_t state = stateOf(uid);
    auto told = toldState_.find(uid);
    // No entry means friends last heard 0, so a first refresh() of an offline player sends
    // nothing.
    const int32_t before = told == toldState_.end() ? 0 : told->second;
    if (state == before) {
        return;
    }
    if (state == 0) {
        toldState_.erase(uid);
    } else {
        toldState_[uid] = state;
    }
    const Account* account = accounts_.find(uid);
    if (account == nullptr) {
        return;
    }
    // While remote_ lists the uid, the state may be the other process's own report, so it is not
    // published back.
    if (share_ != nullptr && remote_.count(uid) == 0) {
        share_->changed(uid, state, account->friends);
    }
    const std::string change = msg::friendOnline({{uid, state}});
    for (int32_t friendUid : account->friends) {
        sendHere(friendUid, change);  // the other processes push from the share
    }
}

void Presence::friendsChanged(int32_t uid) {
    if (share_ == nullptr || !isOnline(uid)) {
        return;
    }
    if (const Account* account = accounts_.cached(uid)) {
        share_->changed(uid, stateOf(uid), account->friends);
    }
}

void Presence::remote(int32_t uid, int32_t state, const std::vector<int32_t>& friends) {
    // Read before remote_ changes, because stateOf() takes the state of a player not online here
    // from that map.
    const int32_t before = stateOf(uid);
    if (state == 0) {
        remote_.erase(uid);
    } else {
        remote_[uid] = state;
    }
    // The hook comes before the check for a change, so it also runs for a repeated state.
    if (remoteState_ && state != 0 && !isOnline(uid)) {
        remoteState_(uid, state);
    }
    if (isOnline(uid) || before == state) {
        return;  // here it is this process's own state that counts
    }
    const std::string change = msg::friendOnline({{uid, state}});
    for (int32_t friendUid : friends) {
        sendHere(friendUid, change);
    }
}

std::vector<std::pair<int32_t, int32_t>> Presence::localStates() const {
    std::vector<std::pair<int32_t, int32_t>> states;
    states.reserve(peers_.size());
    for (const auto& [uid, peer] : peers_) {
        states.emplace_back(uid, stateOf(uid));
    }
    return states;
}

void Presence::sendHere(int32_t uid, const std::string& bytes) const {
    if (Peer* peer = peerOf(uid)) {
        peer->send(bytes);
    }
}

void Presence::sendTo(int32_t uid, std::string bytes) const {
    if (Peer* peer = peerOf(uid)) {
        peer->send(std::move(bytes));
    } else if (relay_ != nullptr && remote_.count(uid) != 0) {
        relay_->sendTo(uid, bytes);
    }
}

void Presence::sendToAnnounced(int32_t uid, const std::string& bytes) const {
    if (Peer* peer = peerOf(uid)) {
        if (peer->announced()) {
            peer->send(bytes);
        }
    } else if (relay_ != nullptr && remote_.count(uid) != 0) {
        relay_->sendToAnnounced(uid, bytes);
    }
}

}  // namespace mivo::server
