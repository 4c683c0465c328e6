#pragma once
// Who a connection speaks for, beyond the uid it names: the challenge a
// client asks for, the proof of a device key over it, new accounts and
// device links, link codes, signing out other devices (docs/accounts.md).
// Only connections that asked for a challenge ("announced") get any of its
// messages. Failed proofs are limited per address and per address and
// account, never per account alone: that would let anyone lock a player
// out. Network thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/game/AddressQuota.h"
#include "server/game/FightRoom.h"
#include "server/store/Store.h"
#include "server/wire/Request.h"

namespace mivo::server {

class AccountReads;
class Accounts;
class Logger;
class Peer;
struct ServerOptions;
enum class ProofRefusal : int32_t;

class Logins {
  public:
    /// `newAccounts`: the quota of new accounts per address, shared with the
    /// logins that make accounts by uid.
    /// `handleLater`: how requests held while a proof's read was under way
    /// are handled after it.
    Logins(Accounts& accounts, AddressQuota& newAccounts, Logger& log, const ServerOptions& options,
           std::function<void(Peer&, const Request&, SteadyTime)> handleLater);
    /// Where proofs read keys (and the accounts they claim): away from the
    /// network thread. Without it they read on the calling thread.
    void setAccountReads(AccountReads* reads) { reads_ = reads; }
    /// True when the request was kept to be handled after the connection's
    /// proof, whose read is under way (the client sent it right behind).
    bool holds(Peer& peer, const Request& r);

    /// The addresses a proof may name: those given, or the defaults on the
    /// bound ports (the loopback names, the bind address unless it is a
    /// wildcard, the public host).
    void setAddresses(const std::string& publicHost, const std::vector<int>& ports);
    const std::vector<std::string>& addresses() const { return addresses_; }

    /// One of the requests of this class (Challenge … SignOutOthers).
    void handle(Peer& peer, const Request& r, SteadyTime now);
    /// The connection asked for a challenge: it speaks the messages beyond
    /// the phone's protocol.
    bool announced(const Peer& peer) const;
    /// The uid the connection has proven; 0 when none.
    int32_t provenUid(const Peer& peer) const;
    void peerClosed(Peer& peer);
    /// Tell the makers of link codes that lapsed unused; forget old failures.
    void sweep(SteadyTime now);

  private:
    struct State {
        Peer* peer = nullptr;
        std::string challenge;  // empty: none open
        SteadyTime challengeUntil{};
        int32_t proven = 0;
        std::string key;               // the stored form of the key it proved
        bool proofRead = false;        // a proof's read is under way
        std::vector<Request> waiting;  // requests sent behind it
    };
    struct PendingLink {
        int32_t uid = 0;
        uint64_t connection = 0;
        SteadyTime until{};
    };

    void challenge(State& state, const Request& r, SteadyTime now);
    void prove(State& state, const Request& r, SteadyTime now);
    void newAccount(State& state, const Request& r, SteadyTime now);
    void useLink(State& state, const Request& r, SteadyTime now);
    void linkCode(State& state, SteadyTime now);
    void signOutOthers(State& state);

    /// Checks the signature of `uid` over the open challenge, which it uses
    /// up; refuses, counts the failure and closes when it fails. True when
    /// it holds.
    bool checkProof(State& state, const std::string& publicKey, const std::string& signature,
                    int32_t uid, SteadyTime now);
    void refuse(State& state, ProofRefusal reason, int32_t uid, SteadyTime now);
    bool tooManyFailures(const Peer& peer, int32_t uid, SteadyTime now);
    void countFailure(const Peer& peer, int32_t uid, SteadyTime now);
    /// A uid no account has; 0 when none was found.
    int32_t freeUid();
    void provenAs(State& state, int32_t uid, const std::string& key);
    /// The proof's read is back: prove, or refuse.
    void keyRead(uint64_t connection, int32_t uid, const std::string& key, KeyLoad load);
    /// After a proof with `owner` (-1: not read) read for it.
    void settleProof(State& state, int32_t uid, const std::string& key, int32_t owner,
                     SteadyTime now);

    Accounts& accounts_;
    AddressQuota& newAccounts_;
    Logger& log_;
    const ServerOptions& options_;
    std::function<void(Peer&, const Request&, SteadyTime)> handleLater_;
    AccountReads* reads_ = nullptr;
    std::chrono::milliseconds challengeLife_;
    std::chrono::milliseconds linkLife_;
    std::vector<std::string> addresses_;                         // the one last proven first
    std::unordered_map<uint64_t, State> states_;                 // by connection id, announced ones
    std::unordered_map<std::string, PendingLink> pendingLinks_;  // by code
    AddressQuota failuresPerAddress_;
    AddressQuota failuresPerAccount_;  // keyed by address and uid
};

}  // namespace mivo::server
