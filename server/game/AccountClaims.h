#pragma once
// One owner per account among several server processes: before a login goes
// on, every other process lets go of the account (closes its player's
// connection and makes its changes durable). The cluster layer implements
// it over the broker; a lone process has none.

#include <cstdint>
#include <functional>

namespace mivo::server {

enum class ClaimOutcome {
    Free,       // no other process held the account
    TakenOver,  // another process held it until now: a copy here is older than the database's
    Lost,       // a login of it on another process at the same time won
};

class AccountClaims {
  public:
    virtual ~AccountClaims() = default;
    /// Take `uid` for a login here. `done` runs later on the network thread
    /// (never inside this call).
    virtual void claim(int32_t uid, std::function<void(ClaimOutcome)> done) = 0;
    /// Take `uid` to write a reward of a player online nowhere. A process
    /// where it is logged in, or logging in, keeps it: the outcome is then
    /// Lost, after the game heard where it went (accountMoved), so the
    /// reward goes there; a player is never signed out for a payment.
    virtual void claimToPay(int32_t uid, std::function<void(ClaimOutcome)> done) = 0;
    /// `uid`'s login here is complete; false when, since the claim, a login
    /// of it on another process won (the login here must not go on).
    virtual bool held(int32_t uid) = 0;
    /// `uid`'s last connection here closed, and no room here holds it.
    virtual void let(int32_t uid) = 0;
    /// This process holds `uid`'s claim, with no login of it under way:
    /// its changes to the account are the owner's, its player online here
    /// or not.
    virtual bool owns(int32_t uid) const = 0;
};

}  // namespace mivo::server
