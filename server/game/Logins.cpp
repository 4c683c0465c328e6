#include "server/game/Logins.h"

#include <algorithm>
#include <cmath>
#include <ctime>
#include <utility>

#include <sodium.h>

#include "server/core/Logger.h"
#include "server/core/Options.h"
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

std::chrono::milliseconds toMillis(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

std::string accountKey(const Peer& peer, int32_t uid) {
    return peer.remoteAddress() + "|" + std::to_string(uid);
}

// Uids the server picks: eight digits, clear of the seed files' small ones.
constexpr int32_t kFirstPickedUid = 10000000;
constexpr int32_t kPickedUids = 90000000;

}  // namespace

Logins::Logins(Accounts& accounts, AddressQuota& newAccounts, Logger& log,
               const ServerOptions& options,
               std::function<void(Peer&, const Request&, SteadyTime)> handleLater)
    : accounts_(accounts),
      newAccounts_(newAccounts),
      log_(log),
      options_(options),
      handleLater_(std::move(handleLater)),
      challengeLife_(toMillis(options.loginTimeoutSeconds)),
      linkLife_(toMillis(options.linkCodeTimeoutSeconds)),
      failuresPerAddress_(options.proofFailuresPerAddress,
                          toMillis(options.proofFailureWindowSeconds)),
      failuresPerAccount_(options.proofFailuresPerAccount,
                          toMillis(options.proofFailureWindowSeconds)) {
    if (!deviceKeysReady()) {
        log_.line("libsodium cannot be used: every proof of a device key is refused");
    }
}

void Logins::setAddresses(const std::string& publicHost, const std::vector<int>& ports) {
    addresses_ = options_.loginAddresses;
    if (!addresses_.empty()) {
        return;
    }
    std::vector<std::string> hosts = {"127.0.0.1", "localhost", "[::1]"};
    // A client dials what it was told: the public host, or the one address
    // the server is bound to. An IPv6 host goes in brackets.
    for (const std::string& host : {options_.bindAddress, publicHost}) {
        const std::string dialled = host.find(':') != std::string::npos ? "[" + host + "]" : host;
        if (!host.empty() && host != "0.0.0.0" && host != "::" &&
            std::find(hosts.begin(), hosts.end(), dialled) == hosts.end()) {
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

void Logins::peerClosed(Peer& peer) {
    states_.erase(peer.connectionId());
    // Its codes stay valid; there is only no one left to tell of them.
    for (auto it = pendingLinks_.begin(); it != pendingLinks_.end();) {
        it = it->second.connection == peer.connectionId() ? pendingLinks_.erase(it) : std::next(it);
    }
}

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
    failuresPerAddress_.forgetOld(now);
    failuresPerAccount_.forgetOld(now);
}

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
    state.challengeUntil = now + challengeLife_;
    state.peer->send(msg::challenge(state.challenge));
}

bool Logins::tooManyFailures(const Peer& peer, int32_t uid, SteadyTime now) {
    return failuresPerAddress_.full(peer.remoteAddress(), now) ||
           (uid != 0 && failuresPerAccount_.full(accountKey(peer, uid), now));
}

void Logins::countFailure(const Peer& peer, int32_t uid, SteadyTime now) {
    failuresPerAddress_.take(peer.remoteAddress(), now);
    if (uid != 0) {
        failuresPerAccount_.take(accountKey(peer, uid), now);
    }
}

void Logins::refuse(State& state, ProofRefusal reason, int32_t uid, SteadyTime now) {
    if (reason == ProofRefusal::BadSignature || reason == ProofRefusal::UnknownKey) {
        countFailure(*state.peer, uid, now);
    }
    state.peer->sendAndClose(msg::proofRefused(reason),
                             "proof for uid " + std::to_string(uid) + " refused (reason " +
                                 std::to_string(static_cast<int32_t>(reason)) + ")");
}

bool Logins::checkProof(State& state, const std::string& publicKey, const std::string& signature,
                        int32_t uid, SteadyTime now) {
    if (tooManyFailures(*state.peer, uid, now)) {
        refuse(state, ProofRefusal::TooManyFailures, uid, now);
        return false;
    }
    if (state.challenge.empty() || state.challengeUntil < now) {
        refuse(state, ProofRefusal::NoChallenge, uid, now);
        return false;
    }
    const std::string challenge = std::exchange(state.challenge, {});
    // The client signed the address it dialled; the one that held last is
    // tried first, so a proof usually costs one check.
    for (auto it = addresses_.begin(); it != addresses_.end(); ++it) {
        if (signatureValid(publicKey, signature, signedLoginMessage(challenge, *it, uid))) {
            std::rotate(addresses_.begin(), it, std::next(it));
            return true;
        }
    }
    refuse(state, ProofRefusal::BadSignature, uid, now);
    return false;
}

void Logins::provenAs(State& state, int32_t uid, const std::string& key) {
    state.proven = uid;
    state.key = key;
}

bool Logins::holds(Peer& peer, const Request& r) {
    const auto found = states_.find(peer.connectionId());
    if (found == states_.end() || !found->second.proofRead) {
        return false;
    }
    // A client sends its login right behind its proof; more than a few
    // requests while the read is under way is a flood.
    constexpr std::size_t kMostWaiting = 64;
    if (found->second.waiting.size() >= kMostWaiting) {
        peer.close("more than 64 requests while its proof waits for the database");
        return true;
    }
    found->second.waiting.push_back(r);
    return true;
}

void Logins::prove(State& state, const Request& r, SteadyTime now) {
    const int32_t uid = r.args[0];
    const std::string& publicKey = r.bytes[0];
    if (!checkProof(state, publicKey, r.bytes[1], uid, now)) {
        return;
    }
    const std::string key = storedKey(publicKey);
    if (uid < 1 || uid > kLastPlayerUid) {
        refuse(state, ProofRefusal::UnknownKey, uid, now);
        return;
    }
    if (reads_ == nullptr) {
        settleProof(state, uid, key, accounts_.store().keyOwner(key), now);
        return;
    }
    // The key is read where the logins read their accounts, with the
    // account it claims: the login that follows finds it in memory.
    state.proofRead = true;
    reads_->readKey(key, uid, *state.peer,
                    [this, connection = state.peer->connectionId(), uid, key](KeyLoad load) {
                        keyRead(connection, uid, key, std::move(load));
                    });
}

void Logins::keyRead(uint64_t connection, int32_t uid, const std::string& key, KeyLoad load) {
    const auto found = states_.find(connection);
    if (found == states_.end()) {
        return;
    }
    State& state = found->second;
    Peer& peer = *state.peer;
    state.proofRead = false;
    std::vector<Request> waiting = std::exchange(state.waiting, {});
    const SteadyTime now = std::chrono::steady_clock::now();
    if (load.answered && load.owner == uid && load.account.account) {
        accounts_.adopt(std::move(*load.account.account));
    }
    settleProof(state, uid, key, load.answered ? load.owner : -1, now);
    for (const Request& request : waiting) {
        if (peer.isClosed()) {
            break;
        }
        handleLater_(peer, request, now);
    }
}

void Logins::settleProof(State& state, int32_t uid, const std::string& key, int32_t owner,
                         SteadyTime now) {
    if (owner < 0) {
        // Not the client's fault: nothing counted, and it may try again.
        state.peer->close("proof for uid " + std::to_string(uid) +
                          " not checked: the database did not answer");
        return;
    }
    if (owner != uid) {
        refuse(state, ProofRefusal::UnknownKey, uid, now);
        return;
    }
    provenAs(state, uid, key);
    state.peer->send(msg::proved(uid));
}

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
    const std::string& publicKey = r.bytes[0];
    if (!checkProof(state, publicKey, r.bytes[1], 0, now)) {
        return;
    }
    Peer& peer = *state.peer;
    if (!newAccounts_.take(peer.remoteAddress(), now)) {
        peer.sendAndClose(msg::proofRefused(ProofRefusal::TooManyAccounts),
                          "new account refused: " + std::to_string(options_.newAccountsPerAddress) +
                              " new accounts from " + peer.remoteAddress() + " already");
        return;
    }
    const int32_t uid = freeUid();
    const std::string key = storedKey(publicKey);
    if (uid == 0 || accounts_.create(uid) == nullptr || !accounts_.store().addKey(uid, key)) {
        peer.close("no new account (database refused)");
        return;
    }
    provenAs(state, uid, key);
    log_.line("connection %llu made account %d with a device key",
              static_cast<unsigned long long>(peer.connectionId()), uid);
    peer.send(msg::newAccount(uid));
}

void Logins::useLink(State& state, const Request& r, SteadyTime now) {
    Peer& peer = *state.peer;
    const auto refuseLink = [&](LinkRefusal reason, const char* why) {
        peer.sendAndClose(msg::linkRefused(reason), std::string("link code refused: ") + why);
    };
    // Wrong codes count with failed proofs from the address: they are
    // guesses at another player's account.
    if (failuresPerAddress_.full(peer.remoteAddress(), now)) {
        refuseLink(LinkRefusal::Limit, "too many failures from the address");
        return;
    }
    const std::string& publicKey = r.bytes[1];
    if (!checkProof(state, publicKey, r.bytes[2], 0, now)) {
        return;
    }
    const std::string code = normalizedCode(r.bytes[0]);
    int32_t uid = 0;
    const LinkTake taken = code.empty() ? LinkTake::Unknown
                                        : accounts_.store().takeLinkCode(
                                              code, static_cast<int64_t>(std::time(nullptr)), uid);
    switch (taken) {
        case LinkTake::Unknown:
            failuresPerAddress_.take(peer.remoteAddress(), now);
            refuseLink(LinkRefusal::Unknown, "unknown");
            return;
        case LinkTake::Expired:
            refuseLink(LinkRefusal::Expired, "expired");
            return;
        case LinkTake::Used:
            refuseLink(LinkRefusal::Used, "used");
            return;
        case LinkTake::Failed:
            peer.close("link code not taken (database refused)");
            return;
        case LinkTake::Taken:
            break;
    }
    const std::string key = storedKey(publicKey);
    if (!accounts_.store().addKey(uid, key)) {
        peer.close("device key not linked (database refused)");
        return;
    }
    provenAs(state, uid, key);
    log_.line("connection %llu linked a device key to account %d",
              static_cast<unsigned long long>(peer.connectionId()), uid);
    peer.send(msg::linked(uid));
    if (const auto pending = pendingLinks_.find(code); pending != pendingLinks_.end()) {
        if (const auto maker = states_.find(pending->second.connection); maker != states_.end()) {
            maker->second.peer->send(msg::linkUsed());
        }
        pendingLinks_.erase(pending);
    }
}

void Logins::linkCode(State& state, SteadyTime now) {
    Peer& peer = *state.peer;
    if (options_.login == LoginMode::Keys && state.proven != peer.uid()) {
        peer.close("link code asked for on a connection without a proof");
        return;
    }
    const auto validSeconds = static_cast<int32_t>(std::lround(options_.linkCodeTimeoutSeconds));
    const int64_t expiresAt = static_cast<int64_t>(std::time(nullptr)) + validSeconds;
    std::string code;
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
    const int dropped = accounts_.store().dropKeysExcept(uid, state.key);
    if (dropped < 0) {
        peer.close("other devices not signed out (database refused)");
        return;
    }
    // Connections that proved one of the dropped keys (the account's own one
    // is this connection) lose it now.
    std::vector<Peer*> others;
    for (auto& [id, other] : states_) {
        if (id != peer.connectionId() && other.proven == uid && other.key != state.key) {
            others.push_back(other.peer);
        }
    }
    for (Peer* other : others) {
        other->sendAndClose(msg::kicked(KickReason::SignedOutByOtherDevice),
                            "signed out by connection " + std::to_string(peer.connectionId()));
    }
    log_.line("account %d signed out %d other device keys, %zu connections", uid, dropped,
              others.size());
    peer.send(msg::signedOut(dropped));
}

}  // namespace mivo::server
