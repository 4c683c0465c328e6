#pragma once
// Answers every client request: the login, profiles, friends and online
// states, random matches, results and rewards, card draws, share rewards and
// friend-fight invitations, handing the rooms to FightRooms. Network thread
// only; it never blocks except on the local database.

#include <chrono>
#include <cstdint>
#include <map>
#include <optional>
#include <random>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <utility>
#include <vector>

#include "server/game/AccountClaims.h"
#include "server/game/AccountReads.h"
#include "server/game/Accounts.h"
#include "server/game/FightRooms.h"
#include "server/game/FriendCodes.h"
#include "server/game/InvitationLimits.h"
#include "server/game/Logins.h"
#include "server/game/Matchmaker.h"
#include "server/game/Presence.h"
#include "server/game/UseLimits.h"
#include "server/wire/Messages.h"
#include "server/wire/Request.h"

namespace mivo::server {

class AccountChanges;
class Logger;
class Peer;
class Store;
struct ServerOptions;

class GameService {
  public:
    GameService(Store& store, Logger& log, const ServerOptions& options);

    /// Load the pool of simulated players; false when it is empty.
    bool loadPool(std::string& error);
    void setHeadUrlBase(std::string base) { accounts_.setHeadUrlBase(std::move(base)); }
    /// Where clients reach this server: the addresses a proof may name, and
    /// the page's address for friend links (empty: no page).
    void setPublicAddresses(const std::string& host, const std::vector<int>& ports,
                            std::string pageAddress);
    /// Where logins read accounts not in memory; without it they read on
    /// the calling thread.
    void setAccountReads(AccountReads* reads) {
        reads_ = reads;
        logins_.setAccountReads(reads);
    }
    /// Several processes: logins claim their account from the others first.
    void setAccountClaims(AccountClaims* claims) {
        claims_ = claims;
        rooms_.setAccountClaims(claims);
    }
    /// A database that several processes may share: the limits per address
    /// and account are counted there (through the account reads, set first).
    void countUsesInDatabase() { limits_.shareThrough(reads_); }
    /// Several processes: account changes that concern another process go
    /// there through `changes`.
    void joinCluster(AccountChanges* changes) {
        logins_.setAccountChanges(changes);
        friendCodes_.setAccountChanges(changes);
    }
    /// Another process's news of an account (see AccountChanges).
    void linkUsedElsewhere(const std::string& code) { logins_.linkUsed(code); }
    void keysDroppedElsewhere(int32_t uid, const std::string& kept) {
        logins_.keysDropped(uid, kept);
    }
    void friendshipChangedElsewhere(int32_t uid, int32_t other, const std::string& otherName,
                                    bool added, SteadyTime now) {
        friendCodes_.changedElsewhere(uid, other, otherName, added, now);
    }
    /// Who is online here and, in a cluster, elsewhere.
    Presence& presence() { return presence_; }
    /// Close the connection of `uid`'s player here, if any (its account was
    /// claimed by another process); true when there was one.
    bool letGo(int32_t uid, const std::string& reason);
    /// `uid`'s account is `process`'s now: a room here pays its player
    /// through that process until the shared presence places it.
    void accountMoved(int32_t uid, const std::string& process);

    void handle(Peer& peer, const Request& request, SteadyTime now);
    /// A request of `uid`, a player of another process, relayed here where
    /// the invitation it answers lives.
    void handleRelayed(int32_t uid, const Request& request, SteadyTime now);
    /// `uid`, a player here, is (`held`) or no longer is in a room of
    /// another process, with `other`, a player there; `over`: its fight has
    /// ended; `again`: the room's process heard the player come online here
    /// (see RemotePlayers::roomStillHeld).
    void roomElsewhere(int32_t uid, int32_t other, bool held, bool over, bool again);
    /// `uid`, a player of another process, rejoins room `roomId` held here.
    void rejoinRelayed(int32_t uid, int32_t roomId);
    /// No process holds the room `uid`, a player here, asked to rejoin.
    void rejoinUnheld(int32_t uid, int32_t roomId);
    /// A fight of `uid`'s on another process ended: pay it here, where its
    /// account is owned, and send the result.
    void rewardFromElsewhere(int32_t uid, bool won, int32_t exp, int32_t nubi);
    /// The process that held `uid`'s room is gone: the fight ends for it as
    /// when the friend leaves.
    void roomProcessGone(int32_t uid);
    /// The connection has ended (for whatever reason); called once per peer.
    void peerClosed(Peer& peer, SteadyTime now);
    /// Expire invitations and idle rooms.
    void sweep(SteadyTime now);
    /// The database refused changes to these accounts: forget what this
    /// process believed of them.
    void reloadAccounts(const std::vector<int32_t>& uids);
    /// When held-back work (paced fight clears) next falls due, and doing it.
    std::optional<SteadyTime> nextDue() const { return rooms_.nextCreditDue(); }
    void runDue(SteadyTime now) { rooms_.creditDue(now); }

    int32_t onlineCount() const { return presence_.onlineCount(); }
    std::size_t roomCount() const { return rooms_.roomCount(); }

  private:
    using Handler = void (GameService::*)(Peer&, const Request&, SteadyTime);

    bool isBusy(int32_t uid) const;
    Account* accountOf(Peer& peer);

    void connect(Peer& peer, const Request& r, SteadyTime now);
    /// A login's account read has come back.
    void accountRead(uint64_t connection, AccountLoad load);
    /// A login's new account was counted against its address.
    void newAccountCounted(uint64_t connection, UseCount count);
    void readForLogin(Peer& peer, int32_t uid);
    /// The other processes let go of the login's account.
    void accountClaimed(uint64_t connection, int32_t uid, ClaimOutcome outcome);
    /// The login of `peer` as `uid`, whose account is `account` (null: none
    /// yet; `counted`: its new account was counted against the address).
    void completeLogin(Peer& peer, int32_t uid, Account* account, SteadyTime now,
                       bool counted = false);
    void getUserInfo(Peer& peer, const Request& r, SteadyTime now);
    void refreshBean(Peer& peer, const Request& r, SteadyTime now);
    void niangCard(Peer& peer, const Request& r, SteadyTime now);
    void cardCopies(Peer& peer, const Request& r, SteadyTime now);
    void follow(Peer& peer, const Request& r);
    void friends(Peer& peer, const Request& r, SteadyTime now);
    void queryOnline(Peer& peer, const Request& r, SteadyTime now);
    void randomPlayer(Peer& peer, const Request& r, SteadyTime now);
    void jiangli(Peer& peer, const Request& r, SteadyTime now);
    void extractCard(Peer& peer, const Request& r, SteadyTime now);
    void addLightBean(Peer& peer, const Request& r, SteadyTime now);
    void fight(Peer& peer, const Request& r, SteadyTime now);
    void fightAgree(Peer& peer, const Request& r, SteadyTime now);
    void fightUnAgree(Peer& peer, const Request& r, SteadyTime now);
    void fightCancel(Peer& peer, const Request& r, SteadyTime now);
    /// An answer of a player here to an invitation of another process's
    /// player goes there; true when it went (or was lost on the way).
    bool forwardedToInviter(Peer& peer, const Request& r);
    /// Hand `peer`'s request to the process holding `there`, with what that
    /// process cannot know of the player.
    bool forwardTo(Peer& peer, int32_t there, Request relayed);
    void roomRequest(Peer& peer, const Request& r, SteadyTime now);
    void reconnectPk(Peer& peer, const Request& r, SteadyTime now);
    /// The friends list with online states to the uid, when it is online.
    void sendFriends(int32_t uid);
    /// Invitations between the two and a fight of theirs end (a friendship
    /// ended).
    void endBetween(int32_t a, int32_t b, SteadyTime now);

    /// Why `inviter` cannot invite `invitee` now; empty when it can.
    std::string invitationRefusal(const Account& inviter, int32_t invitee) const;
    void backInLobby(int32_t uid, SteadyTime now);
    /// Out of any fight room, here or elsewhere (a lobby request).
    void leaveRooms(int32_t uid, SteadyTime now);
    /// A room of `uid`'s on another process counts it as gone to the lobby.
    void leaveRoomElsewhere(int32_t uid);
    /// Forget every invitation from or to `uid`; the announced others
    /// learn that theirs came to nothing.
    void dropInvitationsOf(int32_t uid);
    /// Tell `inviter`, when online, that its invitation to `invitee` came to
    /// nothing: an announced client with the reason, a phone-protocol one
    /// with "<#FIGHT_UN_AGREE#>" when `phoneToo` (the phone's protocol has
    /// no word for the other endings).
    void tellRefused(int32_t inviter, int32_t invitee, msg::FightRefusal reason, bool phoneToo);
    /// Let offline accounts leave memory when the cache is over its size.
    void trimAccounts();

    Logger& log_;
    const ServerOptions& options_;
    std::mt19937_64 random_;
    Accounts accounts_;
    Presence presence_;
    FightRooms rooms_;
    std::vector<PoolPlayer> pool_;
    // Players in a random match (lobby request until back in the lobby),
    // with the simulated opponent they were given (and the rating its
    // results are measured against) and the earliest time a result pays: a
    // match takes a while, and so does each rematch.
    struct RandomMatchState {
        int32_t opponentUid = 0;
        double opponentRating = 0;
        SteadyTime paysFrom{};
    };
    std::unordered_map<int32_t, RandomMatchState> randomMatches_;
    // Open invitations (inviter, invitee) and when they lapse: at most one
    // per pair, so a repeated invitation reaches the friend once.
    std::map<std::pair<int32_t, int32_t>, SteadyTime> invitations_;
    InvitationLimits invitationLimits_;
    // Players here in a room of another process, with the other player
    // there (whose process the room's requests go to).
    struct RoomElsewhere {
        int32_t other = 0;
        bool over = false;  // its result has come
    };
    std::unordered_map<int32_t, RoomElsewhere> roomsElsewhere_;
    // In a cluster, players logged in here who have made no lobby request
    // since: a room of theirs elsewhere still counts them in (a rejoin may
    // follow), as a room here does.
    std::unordered_set<int32_t> freshLogins_;
    std::chrono::milliseconds inviteTimeout_;
    std::chrono::milliseconds minMatch_;
    UseLimits limits_;
    Logins logins_;
    FriendCodes friendCodes_;
    // Logins waiting for their account read, by connection, with the
    // requests their clients sent meanwhile (handled in order after it).
    struct HeldReward {
        bool won = false;
        int32_t exp = 0;
        int32_t nubi = 0;
    };
    struct LoginInFlight {
        Peer* peer = nullptr;
        int32_t uid = 0;
        std::vector<Request> waiting;
        // A fight's end on the process this login takes the account from,
        // sent before the login completes: paid once it has.
        std::vector<HeldReward> rewards;
        bool counting = false;  // its new account is being counted, its claim held
    };
    /// Write a fight's reward to `account`; false when the database refused.
    bool credit(Account& account, int32_t exp, int32_t nubi);
    /// A fight's reward for `uid`, offline here and elsewhere: written under
    /// the account's claim, taken for it.
    void payOffline(int32_t uid, bool won, int32_t exp, int32_t nubi);
    /// A login completed (or closed): what waited for it.
    void goOn(Peer& peer, const LoginInFlight& login, SteadyTime now);
    std::unordered_map<uint64_t, LoginInFlight> loginsInFlight_;
    // Fight rewards of players offline everywhere, waiting for the claim of
    // their account.
    std::unordered_map<int32_t, std::vector<HeldReward>> offlineRewards_;
    AccountReads* reads_ = nullptr;
    AccountClaims* claims_ = nullptr;
};

}  // namespace mivo::server
