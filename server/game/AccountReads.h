#pragma once
// Where a login's read of its account runs: away from the network thread,
// so that a database that does not answer holds up that login only. The
// network layer implements it; the service's other reads stay where they are.

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

#include "server/store/Store.h"

namespace mivo::server {

class Peer;

class AccountReads {
  public:
    virtual ~AccountReads() = default;
    /// Read `uid`'s account for `peer`'s login. `done` runs later on the
    /// network thread (never inside this call), and not at all once the
    /// peer has closed.
    virtual void read(int32_t uid, Peer& peer, std::function<void(AccountLoad)> done) = 0;
    /// Read who owns `publicKey` (and `uid`'s account when it is the
    /// owner) for `peer`'s proof; `done` as for read().
    virtual void readKey(std::string publicKey, int32_t uid, Peer& peer,
                         std::function<void(KeyLoad)> done) = 0;
    /// Count limited uses for `peer`'s request where every process sharing
    /// the database sees them (Store::countUsesAway()); `done` as for
    /// read().
    virtual void countUses(std::vector<UseAsk> asks, Peer& peer,
                           std::function<void(std::vector<UseCount>)> done) = 0;
};

}  // namespace mivo::server
