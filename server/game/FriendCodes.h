#pragma once
// Friends that players make themselves (docs/friends.md): each account's
// friend code, kept in the database; adding a friend by code (both ways at
// once, the code's owner chose to share it) and removing one. Wrong codes
// are limited per account and per address (UseLimits, through Logins: the
// request waits for its count). A friend on another process of a cluster
// hears of it from there (AccountChanges). Network thread only.

#include <cstdint>
#include <functional>
#include <string>

#include "server/game/FightRoom.h"
#include "server/wire/Request.h"

namespace mivo::server {

class AccountChanges;
class Accounts;
class Logger;
class Logins;
class Peer;
class Presence;

/// The most friends an account may have (the client shows that many).
inline constexpr std::size_t kMostFriends = 500;

class FriendCodes {
  public:
    /// `sendFriends(uid)`: the uid's friends list with online states, when
    /// it is online. `endBetween(a, b, now)`: invitations and a fight of the
    /// two end, as a refusal or a friend who left would end them.
    FriendCodes(Accounts& accounts, Presence& presence, Logins& logins, Logger& log,
                std::function<void(int32_t)> sendFriends,
                std::function<void(int32_t, int32_t, SteadyTime)> endBetween);

    /// The page's address, to which a friend link adds "?add-friend=CODE";
    /// empty when the server serves no page.
    void setPageAddress(std::string address) { pageAddress_ = std::move(address); }

    /// FriendCode, AddFriend or RemoveFriend from a logged-in connection.
    void handle(Peer& peer, const Request& r, SteadyTime now);

    /// A cluster: changes that concern a friend on another process go there.
    void setAccountChanges(AccountChanges* changes) { changes_ = changes; }
    /// `other`, a player of another process, added (`added`) or removed
    /// `uid`, a player here, as a friend there: `uid` hears of it as it
    /// would on one process.
    void changedElsewhere(int32_t uid, int32_t other, const std::string& otherName, bool added,
                          SteadyTime now);

  private:
    void friendCode(Peer& peer, bool renew);
    void addFriend(Peer& peer, const std::string& typed, SteadyTime now);
    void addByCode(Peer& peer, const std::string& code, SteadyTime now);
    void removeFriend(Peer& peer, int32_t other, SteadyTime now);
    /// Send to the uid's connection when it is online and announced.
    void tell(int32_t uid, std::string bytes);

    Accounts& accounts_;
    Presence& presence_;
    Logins& logins_;
    Logger& log_;
    std::function<void(int32_t)> sendFriends_;
    std::function<void(int32_t, int32_t, SteadyTime)> endBetween_;
    std::string pageAddress_;
    AccountChanges* changes_ = nullptr;
};

}  // namespace mivo::server
