#pragma once
// Who a connection speaks for, beyond the uid it names: the challenge a
// client asks for, the proof of a device key over it, new accounts and
// device links, link codes, signing out other devices (docs/accounts.md).
// Only connections that asked for a challenge ("announced") get any of its
// messages. Failed proofs are limited per address and per address and
// account, never per account alone: that would let anyone lock a player
// out. The counts may be kept in the database that processes share
// (UseLimits); a request then waits for its count as a proof waits for its
// key's read. Network thread only.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/game/FightRoom.h"
#include "server/game/UseLimits.h"
#include "server/store/Store.h"
#include "server/wire/Request.h"

namespace mivo::server {

class AccountChanges;
class AccountReads;
class Accounts;
class Logger;
class Peer;
struct ServerOptions;
enum class ProofRefusal : int32_t;

class Logins {
  public:
    /// `limits`: failed proofs and new accounts are counted there (new
    /// accounts shared with the logins that make accounts by uid).
    /// `handleLater`: how requests held while a proof's read or a count was
    /// under way are handled after it.
    Logins(Accounts& accounts, UseLimits& limits, Logger& log, const ServerOptions& options,
           std::function<void(Peer&, const Request&, SteadyTime)> handleLater);
    /// Where proofs read keys (and the accounts they claim): away from the
    /// network thread. Without it they read on the calling thread.
    void setAccountReads(AccountReads* reads) { reads_ = reads; }
    /// A cluster: link uses and sign-outs that concern other processes go
    /// there.
    void setAccountChanges(AccountChanges* changes) { changes_ = changes; }
    /// True when the request was kept to be handled after the connection's
    /// proof or count, which is under way (the client sent it right behind).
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
    /// Tell the makers of link codes that lapsed unused.
    void sweep(SteadyTime now);

    /// Count `asks` for a request of `peer` (announced), then go on with
    /// `then`; requests its client sends meanwhile wait and are handled
    /// after it, in order. Nothing happens once the peer has closed.
    using Counted = std::function<void(Peer&, const std::vector<UseCount>&)>;
    void afterCounts(Peer& peer, const std::vector<UseLimits::Ask>& asks, SteadyTime now,
                     Counted then);

    /// A player of another process used `code`: its maker, if here, is told.
    void linkUsed(const std::string& code);
    /// Another process dropped `uid`'s keys but `kept`: connections here
    /// that proved, or are proving, another of them are told and closed.
    void keysDropped(int32_t uid, const std::string& kept);

  private:
    struct State {
        Peer* peer = nullptr;
        std::string challenge;  // empty: none open
        SteadyTime challengeUntil{};
        int32_t proven = 0;
        std::string key;               // the stored form of the key it proved
        int32_t proving = 0;           // a proof for this uid is under way
        std::string provingKey;        // with this key (stored form)
        bool busy = false;             // a proof's read or a count is under way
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

    enum class Signature { Holds, NoChallenge, Bad };
    /// Checks the signature of `uid` over the open challenge, which it uses
    /// up.
    Signature checkSignature(State& state, const std::string& publicKey,
                             const std::string& signature, int32_t uid, SteadyTime now);
    /// Looks at the failures counted for the address (and `uid`), then
    /// refuses the proof (too many failures, no challenge, a bad signature)
    /// or goes on with `holds`.
    void afterFailureCheck(State& state, Signature signature, int32_t uid, SteadyTime now,
                           std::function<void(State&)> holds);
    /// Counts the failure, then refuses and closes; one past the limit
    /// (counted meanwhile by another process) is refused as such.
    void fail(State& state, ProofRefusal reason, int32_t uid);
    void refuse(State& state, ProofRefusal reason, int32_t uid);
    /// Count, then `then` with the connection's state; requests wait.
    void await(State& state, const std::vector<UseLimits::Ask>& asks, SteadyTime now,
               std::function<void(State&, const std::vector<UseCount>&)> then);
    /// Handle the requests that waited, unless the connection waits again.
    void resume(uint64_t connection);
    void makeAccount(State& state, const std::string& key);
    void takeLink(State& state, const std::string& code, const std::string& key);
    /// Connections of `uid` that proved, or are proving, another key than
    /// `kept` (but `except`) are told and closed; how many.
    std::size_t dropOthers(int32_t uid, const std::string& kept, uint64_t except,
                           const std::string& why);
    /// A uid no account has; 0 when none was found.
    int32_t freeUid();
    void provenAs(State& state, int32_t uid, const std::string& key);
    /// The proof's read is back: prove, or refuse.
    void keyRead(uint64_t connection, int32_t uid, const std::string& key, KeyLoad load);
    /// After a proof with `owner` (-1: not read) read for it.
    void settleProof(State& state, int32_t uid, const std::string& key, int32_t owner);

    Accounts& accounts_;
    UseLimits& limits_;
    Logger& log_;
    const ServerOptions& options_;
    std::function<void(Peer&, const Request&, SteadyTime)> handleLater_;
    AccountReads* reads_ = nullptr;
    AccountChanges* changes_ = nullptr;
    std::chrono::milliseconds challengeLife_;
    std::chrono::milliseconds linkLife_;
    std::vector<std::string> addresses_;                         // the one last proven first
    std::unordered_map<uint64_t, State> states_;                 // by connection id, announced ones
    std::unordered_map<std::string, PendingLink> pendingLinks_;  // by code
};

}  // namespace mivo::server
