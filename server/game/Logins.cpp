/*
 * Proves which account a connection may log in to, by a signature over a one-time challenge, and
 * manages the device keys and link codes behind that. A challenge request creates the connection's
 * State; prove, newAccount and useLink use up the challenge, consult the use limits and end in
 * provenAs or a closed connection. Counts and key reads answer through callbacks, so State has a
 * busy mark: while it is set, holds queues later requests, and resume replays them in order.
 * Callbacks find their State again by connection id, because the connection may have ended
 * meanwhile.
 */
#include "server/game/Logins.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include <sodium.h>

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/game/AccountChanges.h"
#include "server/game/AccountReads.h"
#include "server/game/Accounts.h"
#include "server/game/Codes.h"
#include "server/game/DeviceKeys.h"
#include "server/game/Peer.h"
#include "server/game/Seeder.h"
#include "server/wire/AccountMessages.h"
#include "server/wire/AccountTags.h"

namespace mivo::server {
namespace {

// Rounds to the nearest millisecond where a plain cast would cut off: 0.0016 s gives 2 ms, not 1.
std::chrono::milliseconds toMillis(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Address and uid together: failures from one address do not use up the account's allowance for
// its player at another address.
std::string accountKey(const Peer& peer, int32_t uid) {
    return peer.remoteAddress() + "|" + std::to_string(uid);
}

// Uids the server picks: eight digits, clear of the seed files' small ones.
constexpr int32_t kFirstPickedUid = 10000000;
// A count, not an upper bound: the random offset runs from 0 to 89999999, so picked uids run from
// 10000000 to 99999999.
constexpr int32_t kPickedUids = 90000000;

}  // namespace

Logins::Logins(Accounts& accounts, UseLimits& limits, Logger& log, const ServerOptions& options,
               std::function<void(Peer&, const Request&, SteadyTime)> handleLater)
    : accounts_(accounts),
      limits_(limits),
      log_(log),
      options_(options),
      handleLater_(std::move(handleLater)),
      challengeLife_(toMillis(options.loginTimeoutSeconds)),
      linkLife_(toMillis(options.linkCodeTimeoutSeconds)) {
    // Only logged: the server still starts, and logins that need no device key are not stopped
    // here.
    if (!deviceKeysReady()) {
        log_.line("libsodium cannot be used: every proof of a device key is refused");
    }
}

// Fills the list that checkSignature tries in order. Addresses from the options replace the built
// list entirely; otherwise it is every host with every port, the first port's entries in front.
// Each call starts the list afresh, so calling it again does not pile up entries.
void Logins::setAddresses(const std::string& publicHost, const std::vector<int>& ports) {
    addresses_ = options_.loginAddresses;
    if (!addresses_.empty()) {
        return;
    }
    std::vector<std::string> hosts = {"127.0.0.1", "localhost", "[::1]"};
    // A client dials what it was told: the public host, or the one address
    // the server is bound to. An IPv6 host goes in brackets.
    for (const std::string& host : {options_.bindAddress, publicHost}) {
        // Bracketing comes before the search so that both sides have the same form: a host given
        // as ::1 becomes [::1], is found in the list and is not added twice.
        const std::string dialled = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        if (!host.empty() && host != "0.0.0.0" && host != "::" &&
            std::find(hosts.begin(), hosts.end(), dialled) == hosts.end()) {
            // Inserted at the front, so the public host, which comes second in the loop, ends up
            // ahead of the bind address and is tried first.
            hosts.insert(hosts.begin(), dialled);
        }
    }
    for (int port : ports) {
        for (const std::string& host : hosts) {
            addresses_.push_back(host + ":" + std::to_string(port));
        }
    }
}

bool Logins::announced(const Peer& peer) const {
    return peer.announced();
}

int32_t Logins::provenUid(const Peer& peer) const {
    const auto found = states_.find(peer.connectionId());
    return found != states_.end() ? found->second.proven : 0;
}

// Erasing the state also cancels what is under way: the callbacks of counts and key reads look the
// connection up by id, find nothing and return.
void Logins::peerClosed(Peer& peer) {
    states_.erase(peer.connectionId());
    // Its codes stay valid; there is only no one left to tell of them.
    for (auto it = pendingLinks_.begin(); it != pendingLinks_.end();) {
        it = it->second.connection == peer.connectionId() ? pendingLinks_.erase(it) : std::next(it);
    }
}

// Removes lapsed entries and tells the maker if its connection is still here. The entries serve
// only these notices; whether a code can still be taken is decided by the expiry time kept in the
// store.
void Logins::sweep(SteadyTime now) {
    for (auto it = pendingLinks_.begin(); it != pendingLinks_.end();) {
        if (it->second.until > now) {
            ++it;
            continue;
        }
        if (const auto maker = states_.find(it->second.connection); maker != states_.end()) {
            maker->second.peer->send(msg::linkExpired());
        }
        it = pendingLinks_.erase(it);
    }
}

// Counts the asks and runs `then` with the answers, one per ask, holding back the connection's
// other requests until that is done.
void Logins::await(State& state, const std::vector<UseLimits::Ask>& asks, SteadyTime now,
                   std::function<void(State&, const std::vector<UseCount>&)> then) {
    // Set before the count starts: if the answer came within that call, setting the mark
    // afterwards would leave the connection busy for good.
    state.busy = true;
    const uint64_t connection = state.peer->connectionId();
    limits_.count(*state.peer, asks, now,
                  [this, connection, then = std::move(then)](const std::vector<UseCount>& counts) {
                      const auto found = states_.find(connection);
                      if (found == states_.end()) {
                          return;
                      }
                      // Cleared before `then`, which may start another count or read and set the
                      // mark again. resume then sees it and leaves the queue alone.
                      found->second.busy = false;
                      then(found->second, counts);
                      resume(connection);
                  });
}

// For callers that have only the Peer: the count runs under the same busy mark as a proof, so what
// the client sends meanwhile waits behind it. Without a state neither the count nor `then`
// happens.
void Logins::afterCounts(Peer& peer, const std::vector<UseLimits::Ask>& asks, SteadyTime now,
                         Counted then) {
    const auto found = states_.find(peer.connectionId());
    if (found == states_.end()) {
        return;  // only announced connections get here
    }
    await(found->second, asks, now,
          [then = std::move(then)](State& state, const std::vector<UseCount>& counts) {
              then(*state.peer, counts);
          });
}

void Logins::resume(uint64_t connection) {
    const auto found = states_.find(connection);
    if (found == states_.end() || found->second.busy || found->second.waiting.empty()) {
        return;
    }
    Peer& peer = *found->second.peer;
    // Taken out of the state first, because handling a request can make the connection busy again
    // and put new requests in the same queue.
    std::vector<Request> waiting = std::exchange(found->second.waiting, {});
    // The time is taken afresh, as the requests may have waited a while since they arrived.
    const SteadyTime now = std::chrono::steady_clock::now();
    for (std::size_t k = 0; k < waiting.size(); ++k) {
        // An earlier request of the queue may have closed the connection; the rest is then
        // dropped.
        if (peer.isClosed()) {
            return;
        }
        handleLater_(peer, waiting[k], now);
        // A request may wait in turn: the rest waits behind it.
        const auto again = states_.find(connection);
        if (again == states_.end()) {
            return;
        }
        if (again->second.busy) {
            // Of A, B and C, if B starts a count, k is 1 and C goes back to the front, ahead of
            // anything queued since. The client's order is kept.
            auto& later = again->second.waiting;
            later.insert(later.begin(), waiting.begin() + static_cast<std::ptrdiff_t>(k) + 1,
                         waiting.end());
            return;
        }
    }
}

// Only a challenge request creates a state, so whatever else comes first closes the connection. A
// repeated challenge finds the existing state and leaves an earlier proof in place.
void Logins::handle(Peer& peer, const Request& r, SteadyTime now) {
    if (r.kind == RequestKind::Challenge) {
        State& state = states_[peer.connectionId()];
        state.peer = &peer;
        challenge(state, r, now);
        return;
    }
    const auto found = states_.find(peer.connectionId());
    if (found == states_.end()) {
        peer.close(std::string("request ") + std::string(requestTag(r.kind)) +
                   " before the challenge");
        return;
    }
    State& state = found->second;
    // These three settle which account the connection may use, so they come before the login and
    // must not run into the uid check below.
    switch (r.kind) {
        case RequestKind::Prove:
            prove(state, r, now);
            return;
        case RequestKind::NewAccount:
            newAccount(state, r, now);
            return;
        case RequestKind::UseLink:
            useLink(state, r, now);
            return;
        default:
            break;
    }
    if (peer.uid() == 0) {
        peer.close(std::string("request ") + std::string(requestTag(r.kind)) + " before the login");
        return;
    }
    if (r.kind == RequestKind::LinkCode) {
        linkCode(state, now);
    } else if (r.kind == RequestKind::SignOutOthers) {
        signOutOthers(state);
    }
}

void Logins::challenge(State& state, const Request& r, SteadyTime now) {
    if (r.args[0] != 1) {
        state.peer->close("challenge request of version " + std::to_string(r.args[0]));
        return;
    }
    state.peer->markAnnounced();
    // A second request replaces the first: only the newest can be signed.
    state.challenge = newChallenge();
    // Measured on the steady clock, so a change of the system time neither shortens nor extends a
    // challenge.
    state.challengeUntil = now + challengeLife_;
    state.peer->send(msg::challenge(state.challenge));
}

// The answer and the close go together, so a client has to connect again and fetch a new challenge
// for its next try. A uid of 0 in the log stands for a proof that names no account, as for a new
// account or a link code.
void Logins::refuse(State& state, ProofRefusal reason, int32_t uid) {
    state.peer->sendAndClose(msg::proofRefused(reason),
                             "proof for uid " + std::to_string(uid) + " refused (reason " +
                                 std::to_string(static_cast<int32_t>(reason)) + ")");
}

// Counts the failure and then refuses. When one of the limits turns out full, the client hears
// TooManyFailures in place of the actual reason; when the database does not answer, it still gets
// the actual reason.
void Logins::fail(State& state, ProofRefusal reason, int32_t uid) {
    const Peer& peer = *state.peer;
    std::vector<UseLimits::Ask> asks = {
        {UseLimits::Kind::ProofPerAddress, peer.remoteAddress(), true}};
    // Proofs for a new account or a link code name no uid, so they count against the address
    // alone.
    if (uid != 0) {
        asks.push_back({UseLimits::Kind::ProofPerAccount, accountKey(peer, uid), true});
    }
    await(state, asks, std::chrono::steady_clock::now(),
          [this, reason, uid](State& s, const std::vector<UseCount>& counts) {
              const bool past =
                  std::find(counts.begin(), counts.end(), UseCount::Full) != counts.end();
              refuse(s, past ? ProofRefusal::TooManyFailures : reason, uid);
          });
}

// Checks the signature over challenge, address and uid. The uid is part of the signed message, so
// a signature made for one account does not hold for another; new accounts and link codes sign 0.
Logins::Signature Logins::checkSignature(State& state, const std::string& publicKey,
                                         const std::string& signature, int32_t uid,
                                         SteadyTime now) {
    // Used up by this proof, held or not.
    const std::string challenge = std::exchange(state.challenge, {});
    // The last instant still counts: with a life of 10 s, a proof exactly 10 s after the challenge
    // is accepted, a later one is not.
    if (challenge.empty() || state.challengeUntil < now) {
        return Signature::NoChallenge;
    }
    // The client signed the address it dialled; the one that held last is
    // tried first, so a proof usually costs one check.
    for (auto it = addresses_.begin(); it != addresses_.end(); ++it) {
        if (signatureValid(publicKey, signature, signedLoginMessage(challenge, *it, uid))) {
            // Moves the match to the front and keeps the order of the others: with c matching, a,
            // b, c becomes c, a, b. The list is shared by all connections, and the iterator is not
            // used after the rotation.
            std::rotate(addresses_.begin(), it, std::next(it));
            return Signature::Holds;
        }
    }
    return Signature::Bad;
}

// Decides a proof whose signature is already checked. The limits are only looked at here, not
// counted (the `false` in the asks), and a full one outweighs even a signature that holds. A
// missing or lapsed challenge is refused without counting; a bad signature is counted by fail.
void Logins::afterFailureCheck(State& state, Signature signature, int32_t uid, SteadyTime now,
                               std::function<void(State&)> holds) {
    const Peer& peer = *state.peer;
    std::vector<UseLimits::Ask> asks = {
        {UseLimits::Kind::ProofPerAddress, peer.remoteAddress(), false}};
    if (uid != 0) {
        asks.push_back({UseLimits::Kind::ProofPerAccount, accountKey(peer, uid), false});
    }
    await(state, asks, now,
          [this, signature, uid, holds = std::move(holds)](State& s,
                                                           const std::vector<UseCount>& counts) {
              const auto has = [&](UseCount c) {
                  return std::find(counts.begin(), counts.end(), c) != counts.end();
              };
              if (has(UseCount::Unanswered)) {
                  // Not the client's fault: nothing counted, and it may try again.
                  s.peer->close("proof for uid " + std::to_string(uid) +
                                " not checked: the database did not answer");
                  return;
              }
              if (has(UseCount::Full)) {
                  refuse(s, ProofRefusal::TooManyFailures, uid);
              } else if (signature == Signature::NoChallenge) {
                  refuse(s, ProofRefusal::NoChallenge, uid);
              } else if (signature == Signature::Bad) {
                  fail(s, ProofRefusal::BadSignature, uid);
              } else {
                  holds(s);
              }
          });
}

// The key is kept beside the uid because signOutOthers must spare exactly this one and dropOthers
// compares against it.
void Logins::provenAs(State& state, int32_t uid, const std::string& key) {
    state.proven = uid;
    state.key = key;
}

// True means the request is dealt with, queued or answered by closing, and the caller must not
// handle it as well.
bool Logins::holds(Peer& peer, const Request& r) {
    const auto found = states_.find(peer.connectionId());
    if (found == states_.end() || !found->second.busy) {
        return false;
    }
    // A client sends its login right behind its proof; more than a few
    // requests while the read is under way is a flood.
    constexpr std::size_t kMostWaiting = 64;
    // The 64th waiting request is still queued; the 65th closes the connection.
    if (found->second.waiting.size() >= kMostWaiting) {
        peer.close("more than 64 requests while its proof or count waits for the database");
        return true;
    }
    found->second.waiting.push_back(r);
    return true;
}

void Logins::prove(State& state, const Request& r, SteadyTime now) {
    const int32_t uid = r.args[0];
    const Signature signature = checkSignature(state, r.bytes[0], r.bytes[1], uid, now);
    // Recorded before any waiting starts, so that dropOthers can find this proof while its count
    // or key read is under way.
    state.proving = uid;
    state.provingKey = storedKey(r.bytes[0]);
    afterFailureCheck(state, signature, uid, now, [this, uid](State& s) {
        const std::string key = s.provingKey;
        // Checked only after the limits and the signature, so a uid out of range counts as a
        // failed proof like any unknown key.
        if (uid < 1 || uid > kLastPlayerUid) {
            fail(s, ProofRefusal::UnknownKey, uid);
            return;
        }
        // Without account reads the store is asked directly on this thread, and the proof is
        // settled before the call returns.
        if (reads_ == nullptr) {
            settleProof(s, uid, key, accounts_.store().keyOwner(key));
            return;
        }
        // The key is read where the logins read their accounts, with the
        // account it claims: the login that follows finds it in memory.
        s.busy = true;
        // await has just cleared the busy mark, so it is set again for the read; keyRead has to
        // clear it and call resume, or the queued login would never run.
        reads_->readKey(key, uid, *s.peer,
                        [this, connection = s.peer->connectionId(), uid, key](KeyLoad load) {
                            keyRead(connection, uid, key, std::move(load));
                        });
    });
}

void Logins::keyRead(uint64_t connection, int32_t uid, const std::string& key, KeyLoad load) {
    const auto found = states_.find(connection);
    if (found == states_.end()) {
        return;
    }
    State& state = found->second;
    state.busy = false;
    // Adopted only when the key really belongs to the claimed uid, and before resume, so that the
    // queued login finds the account in memory.
    if (load.answered && load.owner == uid && load.account.account) {
        accounts_.adopt(std::move(*load.account.account));
    }
    // -1 stands for a read without an answer, which settleProof keeps apart from a key that
    // belongs to nobody or to another account.
    settleProof(state, uid, key, load.answered ? load.owner : -1);
    resume(connection);
}

void Logins::settleProof(State& state, int32_t uid, const std::string& key, int32_t owner) {
    // The proof is decided from here on: dropOthers goes by the proven uid and key, no longer by
    // the ones being proved.
    state.proving = 0;
    if (owner < 0) {
        // Not the client's fault: nothing counted, and it may try again.
        state.peer->close("proof for uid " + std::to_string(uid) +
                          " not checked: the database did not answer");
        return;
    }
    if (owner != uid) {
        fail(state, ProofRefusal::UnknownKey, uid);
        return;
    }
    provenAs(state, uid, key);
    state.peer->send(msg::proved(uid));
}

// Draws at random and returns 0 when 20 draws all hit existing accounts. Even with half the range
// taken, that happens about once in a million calls (2 to the 20th). The uid is not reserved;
// create still has to succeed.
int32_t Logins::freeUid() {
    for (int tries = 0; tries < 20; ++tries) {
        const auto uid = static_cast<int32_t>(kFirstPickedUid + randombytes_uniform(kPickedUids));
        if (!accounts_.store().accountExists(uid)) {
            return uid;
        }
    }
    return 0;
}

void Logins::newAccount(State& state, const Request& r, SteadyTime now) {
    const Signature signature = checkSignature(state, r.bytes[0], r.bytes[1], 0, now);
    // The key is copied into the callback, since the request may be gone when the answer comes.
    // The new account is counted only once the signature holds, so failed proofs do not use up the
    // address's allowance of new accounts.
    afterFailureCheck(state, signature, 0, now, [this, key = storedKey(r.bytes[0]), now](State& s) {
        await(s, {{UseLimits::Kind::NewAccount, s.peer->remoteAddress(), true}}, now,
              [this, key](State& counted, const std::vector<UseCount>& c) {
                  Peer& peer = *counted.peer;
                  if (c[0] == UseCount::Unanswered) {
                      peer.close("no new account: the database did not answer");
                  } else if (c[0] == UseCount::Full) {
                      peer.sendAndClose(
                          msg::proofRefused(ProofRefusal::TooManyAccounts),
                          "new account refused: " + std::to_string(options_.newAccountsPerAddress) +
                              " new accounts from " + peer.remoteAddress() + " already");
                  } else {
                      makeAccount(counted, key);
                  }
              });
    });
}

void Logins::makeAccount(State& state, const std::string& key) {
    Peer& peer = *state.peer;
    const int32_t uid = freeUid();
    // Each step runs only if the one before succeeded, so no key is stored for an account that
    // could not be created.
    if (uid == 0 || accounts_.create(uid) == nullptr || !accounts_.store().addKey(uid, key)) {
        peer.close("no new account (database refused)");
        return;
    }
    provenAs(state, uid, key);
    log_.line("connection %llu made account %d with a device key",
              static_cast<unsigned long long>(peer.connectionId()), uid);
    peer.send(msg::newAccount(uid));
}

namespace {

void refuseLink(Peer& peer, LinkRefusal reason, const char* why) {
    peer.sendAndClose(msg::linkRefused(reason), std::string("link code refused: ") + why);
}

}  // namespace

// Has its own look at the limit instead of afterFailureCheck, because a full one is answered here
// with a link refusal. The code is not touched until the signature holds, so a failed proof does
// not spend it.
void Logins::useLink(State& state, const Request& r, SteadyTime now) {
    const Signature signature = checkSignature(state, r.bytes[1], r.bytes[2], 0, now);
    // Wrong codes count with failed proofs from the address: they are
    // guesses at another player's account. Past the limit the answer is
    // `limit`, whatever was signed.
    await(state, {{UseLimits::Kind::ProofPerAddress, state.peer->remoteAddress(), false}}, now,
          [this, signature, code = normalizedCode(r.bytes[0]), key = storedKey(r.bytes[1])](
              State& s, const std::vector<UseCount>& counts) {
              if (counts[0] == UseCount::Unanswered) {
                  s.peer->close("link code not checked: the database did not answer");
              } else if (counts[0] == UseCount::Full) {
                  refuseLink(*s.peer, LinkRefusal::Limit, "too many failures from the address");
              } else if (signature == Signature::NoChallenge) {
                  refuse(s, ProofRefusal::NoChallenge, 0);
              } else if (signature == Signature::Bad) {
                  fail(s, ProofRefusal::BadSignature, 0);
              } else {
                  takeLink(s, code, key);
              }
          });
}

// Takes the code from the store, which names its account in `uid`, and adds the device key to that
// account. An empty code is treated as unknown without asking the store.
void Logins::takeLink(State& state, const std::string& code, const std::string& key) {
    Peer& peer = *state.peer;
    int32_t uid = 0;
    const LinkTake taken = code.empty() ? LinkTake::Unknown
                                        : accounts_.store().takeLinkCode(
                                              code, static_cast<int64_t>(std::time(nullptr)), uid);
    switch (taken) {
        case LinkTake::Unknown:
            // Only unknown codes count as failures; expired and used ones are refused without
            // being counted. If this failure fills the limit, the client hears that instead.
            await(state, {{UseLimits::Kind::ProofPerAddress, peer.remoteAddress(), true}},
                  std::chrono::steady_clock::now(),
                  [](State& s, const std::vector<UseCount>& counts) {
                      if (counts[0] == UseCount::Full) {
                          refuseLink(*s.peer, LinkRefusal::Limit,
                                     "too many failures from the address");
                      } else {
                          refuseLink(*s.peer, LinkRefusal::Unknown, "unknown");
                      }
                  });
            return;
        case LinkTake::Expired:
            refuseLink(peer, LinkRefusal::Expired, "expired");
            return;
        case LinkTake::Used:
            refuseLink(peer, LinkRefusal::Used, "used");
            return;
        case LinkTake::Failed:
            peer.close("link code not taken (database refused)");
            return;
        case LinkTake::Taken:
            break;
    }
    if (!accounts_.store().addKey(uid, key)) {
        peer.close("device key not linked (database refused)");
        return;
    }
    provenAs(state, uid, key);
    log_.line("connection %llu linked a device key to account %d",
              static_cast<unsigned long long>(peer.connectionId()), uid);
    peer.send(msg::linked(uid));
    // A pending entry here means the maker's connection was on this process when it made the code,
    // so no other process needs to be told.
    if (pendingLinks_.count(code) != 0) {
        linkUsed(code);
    } else if (changes_ != nullptr) {
        // Its maker may be waiting on the process that holds the account.
        changes_->linkUsed(uid, code);
    }
}

// Does nothing for a code without a pending entry: made on another process, already reported as
// expired by sweep, or its maker's connection closed.
void Logins::linkUsed(const std::string& code) {
    const auto pending = pendingLinks_.find(code);
    if (pending == pendingLinks_.end()) {
        return;
    }
    if (const auto maker = states_.find(pending->second.connection); maker != states_.end()) {
        maker->second.peer->send(msg::linkUsed());
    }
    // Removed so that sweep does not later report the same code as expired.
    pendingLinks_.erase(pending);
}

void Logins::linkCode(State& state, SteadyTime now) {
    Peer& peer = *state.peer;
    // With device-key logins the proof must be for the account logged in; in other login modes the
    // login itself is enough.
    if (options_.login == LoginMode::Keys && state.proven != peer.uid()) {
        peer.close("link code asked for on a connection without a proof");
        return;
    }
    // Two clocks are used: the store gets a wall-clock time in whole seconds, which stays
    // meaningful to other processes and after a restart, while the notice to the maker runs on the
    // steady clock. A setting of 299.6 s is stored as 300.
    const auto validSeconds = static_cast<int32_t>(std::lround(options_.linkCodeTimeoutSeconds));
    const int64_t expiresAt = static_cast<int64_t>(std::time(nullptr)) + validSeconds;
    std::string code;
    // A code that could not be made or stored leaves `code` empty, which is what lets the loop try
    // again, three times at most.
    for (int tries = 0; tries < 3 && code.empty(); ++tries) {
        code = newCode();
        if (!code.empty() && !accounts_.store().addLinkCode(code, peer.uid(), expiresAt)) {
            code.clear();
        }
    }
    if (code.empty()) {
        peer.close("no link code (database refused)");
        return;
    }
    pendingLinks_[code] = {peer.uid(), peer.connectionId(), now + linkLife_};
    log_.line("link code made for account %d, valid %d s", peer.uid(), validSeconds);
    peer.send(msg::linkCode(code, validSeconds));
}

void Logins::signOutOthers(State& state) {
    Peer& peer = *state.peer;
    const int32_t uid = peer.uid();
    if (options_.login == LoginMode::Keys && state.proven != uid) {
        peer.close("sign-out asked for on a connection without a proof");
        return;
    }
    // The store goes first: if it refuses, no connection has been closed and no other process
    // told. The number sent to the client counts dropped keys, not closed connections.
    const int dropped = accounts_.store().dropKeysExcept(uid, state.key);
    if (dropped < 0) {
        peer.close("other devices not signed out (database refused)");
        return;
    }
    const std::size_t closed =
        dropOthers(uid, state.key, peer.connectionId(),
                   "signed out by connection " + std::to_string(peer.connectionId()));
    if (changes_ != nullptr) {
        changes_->keysDropped(uid, state.key);
    }
    log_.line("account %d signed out %d other device keys, %zu connections", uid, dropped, closed);
    peer.send(msg::signedOut(dropped));
}

void Logins::keysDropped(int32_t uid, const std::string& kept) {
    // The connection that asked is on another process, so none here is spared by its id, only
    // those that proved the kept key.
    const std::size_t closed = dropOthers(uid, kept, 0, "signed out on another process");
    if (closed != 0) {
        log_.line("account %d signed out on another process: %zu connections here", uid, closed);
    }
}

std::size_t Logins::dropOthers(int32_t uid, const std::string& kept, uint64_t except,
                               const std::string& why) {
    // Connections that proved one of the dropped keys lose it now, and so
    // do proofs of one under way: their read may have found the key before
    // it was dropped.
    std::vector<Peer*> others;
    for (auto& [id, other] : states_) {
        // If account 7 keeps key K, a connection that proved 7 with another key is closed and one
        // that proved it with K stays. Connections of other accounts are not touched.
        const bool provedOther = other.proven == uid && other.key != kept;
        const bool provingOther = other.proving == uid && other.provingKey != kept;
        if (id != except && (provedOther || provingOther)) {
            others.push_back(other.peer);
        }
    }
    // Closed in a second pass: should a close lead to peerClosed, which erases from states_, the
    // loop above would be left with an invalid iterator.
    for (Peer* other : others) {
        other->sendAndClose(msg::kicked(KickReason::SignedOutByOtherDevice), why);
    }
    return others.size();
}

}  // namespace mivo::server
