/*
 * Answers friend-code requests by writing the database first, then the friend lists in memory,
 * then sending the messages, so a refused write changes no list and tells the friend nothing. A
 * typed code passes through two stages: addFriend waits for the guess counts, and their answer
 * runs addByCode, which counts a guess when the code leads to no account. Changes made on another
 * process enter through changedElsewhere, which updates memory and sends messages but writes
 * nothing.
 */
#include "server/game/FriendCodes.h"

#include <algorithm>

#include "server/core/Logger.h"
#include "server/game/AccountChanges.h"
#include "server/game/Accounts.h"
#include "server/game/Codes.h"
#include "server/game/Logins.h"
#include "server/game/Peer.h"
#include "server/game/Presence.h"
#include "server/wire/AccountMessages.h"

namespace mivo::server {
namespace {

// Needs a list already in ascending order. Adding 3 to {1, 5} stops at 5 and gives {1, 3, 5};
// adding 5 again finds it there and changes nothing, so a change reported twice is harmless.
void addSorted(std::vector<int32_t>& uids, int32_t uid) {
    const auto at = std::lower_bound(uids.begin(), uids.end(), uid);
    if (at == uids.end() || *at != uid) {
        uids.insert(at, uid);
    }
}

void removeFrom(std::vector<int32_t>& uids, int32_t uid) {
    // The order of the remaining uids is kept, which addSorted relies on; a uid that is not in the
    // list changes nothing.
    uids.erase(std::remove(uids.begin(), uids.end(), uid), uids.end());
}

}  // namespace

FriendCodes::FriendCodes(Accounts& accounts, Presence& presence, Logins& logins, Logger& log,
                         std::function<void(int32_t)> sendFriends,
                         std::function<void(int32_t, int32_t, SteadyTime)> endBetween)
    : accounts_(accounts),
      presence_(presence),
      logins_(logins),
      log_(log),
      sendFriends_(std::move(sendFriends)),
      endBetween_(std::move(endBetween)) {}

void FriendCodes::handle(Peer& peer, const Request& r, SteadyTime now) {
    switch (r.kind) {
        case RequestKind::FriendCode:
            friendCode(peer, r.args[0] != 0);
            break;
        case RequestKind::AddFriend:
            addFriend(peer, r.bytes[0], now);
            break;
        case RequestKind::RemoveFriend:
            removeFriend(peer, r.args[0], now);
            break;
        default:
            break;
    }
}

void FriendCodes::tell(int32_t uid, std::string bytes) {
    // An offline or unannounced player is skipped silently, so callers need not test for either.
    if (Peer* peer = presence_.peerOf(uid); peer != nullptr && logins_.announced(*peer)) {
        peer->send(std::move(bytes));
    }
}

void FriendCodes::friendCode(Peer& peer, bool renew) {
    Store& store = accounts_.store();
    // A renewal starts with an empty code and so enters the loop below; otherwise the loop runs
    // only for an account that has no code yet.
    std::string code = renew ? std::string() : store.friendCodeOf(peer.uid());
    // A new code replaces the old one in the same row: the old one ends.
    for (int tries = 0; tries < 3 && code.empty(); ++tries) {
        code = newCode();
        // A refused code is emptied again, which makes the loop draw another, up to three in all.
        if (!code.empty() && !store.setFriendCode(peer.uid(), code)) {
            code.clear();
        }
    }
    if (code.empty()) {
        peer.close("no friend code (database refused)");
        return;
    }
    if (renew) {
        log_.line("account %d has a new friend code", peer.uid());
    }
    const std::string link =
        pageAddress_.empty() ? std::string() : pageAddress_ + "?add-friend=" + code;
    peer.send(msg::friendCode(code, link));
}

void FriendCodes::addFriend(Peer& peer, const std::string& typed, SteadyTime now) {
    const std::string& address = peer.remoteAddress();
    // The code is normalized now and captured by value, because the request that holds the typed
    // text may be gone when the counts arrive.
    logins_.afterCounts(
        peer,
        {{UseLimits::Kind::GuessPerAccount, std::to_string(peer.uid()), false},
         {UseLimits::Kind::GuessPerAddress, address, false}},
        now, [this, code = normalizedCode(typed)](Peer& p, const std::vector<UseCount>& counts) {
            // Tested before Full: one unanswered count closes the connection even when the other
            // has reached its limit.
            if (std::find(counts.begin(), counts.end(), UseCount::Unanswered) != counts.end()) {
                p.close("friend code not checked: the database did not answer");
            } else if (std::find(counts.begin(), counts.end(), UseCount::Full) != counts.end()) {
                p.send(msg::addFriend(AddFriendResult::Limit, 0));
            } else {
                // Waiting for the counts took time, so the clock is read again.
                addByCode(p, code, std::chrono::steady_clock::now());
            }
        });
}

void FriendCodes::addByCode(Peer& peer, const std::string& code, SteadyTime now) {
    const int32_t uid = peer.uid();
    // An empty code skips the lookup and takes the same path as a code that nobody owns.
    const int32_t owner = code.empty() ? 0 : accounts_.store().friendCodeOwner(code);
    Account* mine = accounts_.find(uid);
    Account* theirs = owner != 0 ? accounts_.find(owner) : nullptr;
    if (mine == nullptr || theirs == nullptr) {
        // A wrong code past the limit (counted meanwhile elsewhere) is
        // answered as one.
        logins_.afterCounts(
            peer,
            {{UseLimits::Kind::GuessPerAccount, std::to_string(uid), true},
             {UseLimits::Kind::GuessPerAddress, peer.remoteAddress(), true}},
            now, [](Peer& p, const std::vector<UseCount>& counts) {
                // An unanswered count is not Full, so here the player is simply told that the code
                // is unknown.
                const bool past =
                    std::find(counts.begin(), counts.end(), UseCount::Full) != counts.end();
                p.send(msg::addFriend(past ? AddFriendResult::Limit : AddFriendResult::Unknown, 0));
            });
        return;
    }
    if (owner == uid) {
        peer.send(msg::addFriend(AddFriendResult::Self, uid));
        return;
    }
    if (mine->isFriend(owner)) {
        peer.send(msg::addFriend(AddFriendResult::Already, owner));
        return;
    }
    // The friendship goes into both lists, so one full list is enough to refuse it.
    if (mine->friends.size() >= kMostFriends || theirs->friends.size() >= kMostFriends) {
        peer.send(msg::addFriend(AddFriendResult::Full, owner));
        return;
    }
    if (!accounts_.store().addFriendship(uid, owner)) {
        peer.close("friendship not added (database refused)");
        return;
    }
    addSorted(mine->friends, owner);
    addSorted(theirs->friends, uid);
    log_.line("accounts %d and %d are friends by code", uid, owner);
    peer.send(msg::addFriend(AddFriendResult::Added, owner));
    presence_.friendsChanged(uid);
    sendFriends_(uid);
    sendFriends_(owner);
    tell(owner, msg::befriended(uid, mine->row.name));
    // The other process keeps its own copy of the owner's list, which the change above did not
    // reach.
    if (changes_ != nullptr && presence_.isElsewhere(owner)) {
        changes_->friendshipChanged(owner, uid, mine->row.name, true);
    }
}

void FriendCodes::removeFriend(Peer& peer, int32_t other, SteadyTime now) {
    const int32_t uid = peer.uid();
    Account* mine = accounts_.find(uid);
    if (mine == nullptr || !mine->isFriend(other)) {
        peer.send(msg::friendRemoved(other));  // the list was out of date
        return;
    }
    if (!accounts_.store().removeFriendship(uid, other)) {
        peer.close("friendship not removed (database refused)");
        return;
    }
    // `uid` goes first because GameService::endBetween makes its first player the one who leaves a
    // shared fight.
    endBetween_(uid, other, now);
    removeFrom(mine->friends, other);
    if (Account* theirs = accounts_.find(other)) {
        removeFrom(theirs->friends, uid);
    }
    log_.line("account %d removed friend %d", uid, other);
    peer.send(msg::friendRemoved(other));
    presence_.friendsChanged(uid);
    tell(other, msg::friendRemoved(uid));
    if (changes_ != nullptr && presence_.isElsewhere(other)) {
        changes_->friendshipChanged(other, uid, mine->row.name, false);
    }
}

void FriendCodes::changedElsewhere(int32_t uid, int32_t other, const std::string& otherName,
                                   bool added, SteadyTime now) {
    // The database holds the change already; what this process keeps of
    // the two accounts follows it.
    Account* mine = accounts_.cached(uid);
    Account* theirs = accounts_.cached(other);
    // Pairs each account with the uid of the other player. An account not in memory is null and
    // skipped, not loaded.
    for (auto [account, friendUid] : {std::pair{mine, other}, std::pair{theirs, uid}}) {
        if (account != nullptr) {
            if (added) {
                addSorted(account->friends, friendUid);
            } else {
                removeFrom(account->friends, friendUid);
            }
        }
    }
    // The lists are updated before this test, so a cached account of an offline player is right
    // too.
    if (!presence_.isOnline(uid)) {
        return;  // it reads its friends at its next login
    }
    log_.line("account %d %s friend %d on another process", other, added ? "added" : "removed",
              uid);
    presence_.friendsChanged(uid);
    if (added) {
        sendFriends_(uid);
        tell(uid, msg::befriended(other, otherName));
    } else {
        // An invitation or a fight of the two held here ends as it would on
        // one process.
        endBetween_(other, uid, now);
        tell(uid, msg::friendRemoved(other));
    }
}

}  // namespace mivo::server
