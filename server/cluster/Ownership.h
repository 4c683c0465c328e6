#pragma once
// One owner per account across the cluster's processes, over the broker.
// While a player is logged in here, this process listens on the account's
// subject. A login elsewhere asks on that subject first; the process that
// holds the account closes its player's connection, waits until every change
// it queued is durable, and only then answers, so the new owner reads what
// the old one wrote. Nobody listening (no owner) answers at once; an owner
// that does not answer within the claim time-out (a hung process) loses the
// account anyway. Two logins of one account on two processes at once each
// hear the other's claim; the process whose name sorts first wins and the
// other closes its login. A player's account stays held while a fight room
// here holds that player, its connection gone or not, so the room's end
// writes it as its owner; a claim meanwhile is answered as for a player
// here, and the room pays it through its new owner from then on. All
// members run on the network thread.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <unordered_set>
#include <vector>

#include "server/game/AccountClaims.h"

namespace mivo::server {

class Broker;
class GameService;
class Logger;
class Store;

class Ownership : public AccountClaims {
  public:
    /// `stage` runs work on the game the way a request's handling runs.
    using Stage = std::function<void(const std::function<void()>&)>;
    Ownership(Broker& broker, GameService& game, Store& store, Logger& log,
              std::chrono::milliseconds claimTimeout, Stage stage);

    void claim(int32_t uid, std::function<void(ClaimOutcome)> done) override;
    void claimToPay(int32_t uid, std::function<void(ClaimOutcome)> done) override;
    bool held(int32_t uid) override;
    void let(int32_t uid) override;
    bool owns(int32_t uid) const override;

    /// The store made more changes durable: answer the claims that waited.
    void releaseDurable();

    /// The broker subject of `uid`'s account.
    static std::string subjectOf(int32_t uid);

  private:
    /// Ask `uid`'s owner, again until it answers or the claim time-out from
    /// `asked` has passed.
    void ask(int32_t uid, std::chrono::steady_clock::time_point asked,
             std::function<void(ClaimOutcome)> done);
    /// `data`: the claimer's name, after "pay " for a payment's claim.
    void claimed(int32_t uid, const std::string& data, const std::string& reply);
    /// Pass a claim's outcome on once every change this process queued so
    /// far is durable: a copy of the account cached here is then read again
    /// from a database that holds this process's own last changes too.
    void settle(std::function<void(ClaimOutcome)> done, ClaimOutcome outcome);
    void listen(int32_t uid);
    /// Stop listening on `subscription` once the changes queued so far are durable:
    /// until then a claim must wait for them, not find nobody listening.
    void leave(uint64_t subscription);

    Broker& broker_;
    GameService& game_;
    Store& store_;
    Logger& log_;
    std::chrono::milliseconds claimTimeout_;
    std::unordered_map<int32_t, uint64_t> subscriptions_;  // uid → broker subscription
    // Logins claimed and not yet complete: uid → lost to another claim since.
    std::unordered_map<int32_t, bool> claiming_;
    std::unordered_set<int32_t> paying_;  // of those, claims to pay a reward
    struct Answer {
        uint64_t change;
        std::string reply;
    };
    std::vector<Answer> answers_;  // claims answered once `change` is durable
    struct Settling {
        uint64_t change;
        std::function<void(ClaimOutcome)> done;
        ClaimOutcome outcome;
    };
    std::vector<Settling> settling_;  // own claims passed on once `change` is durable
    struct Leaving {
        uint64_t change;
        uint64_t subscription;
    };
    std::vector<Leaving> leaving_;  // subscriptions drained once `change` is durable
    Stage stage_;
};

}  // namespace mivo::server
