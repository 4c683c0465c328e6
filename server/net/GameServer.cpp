/*
 * Takes sockets through the PROXY handshake, admits them under a total and a per-address limit,
 * and runs requests, closes and due work inside staged(), so answers wait for the store changes
 * queued with them. staged() compares the store's change counter before and after the work, and
 * releaseDurable() later sends what had to wait. Separate timers drive the sliced time-out sweep,
 * the service's next due work and the pause after a failed accept. Account reads finish on another
 * thread and are posted back before they touch state here. Once stop() has set stopped_, late
 * timer and accept callbacks return without acting.
 */
#include "server/net/GameServer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include <sys/resource.h>

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/game/GameService.h"
#include "server/store/Store.h"

namespace mivo::server {
namespace {

// Rounds to the nearest millisecond instead of cutting off: 0.0296 s gives 30 ms, not 29.
std::chrono::milliseconds millis(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

// Descriptors the process needs besides the game connections: standard
// streams, the database and its log, the listening sockets, the HTTP
// server's connections, the event queue.
constexpr unsigned long long kOtherDescriptors = 64;

// The soft limit, or 0 when it cannot be read; listen() takes 0 as unknown and skips its warning.
unsigned long long descriptorLimit() {
    rlimit limit{};
    return getrlimit(RLIMIT_NOFILE, &limit) == 0 ? static_cast<unsigned long long>(limit.rlim_cur)
                                                 : 0;
}

// Covers both the process's own limit (no_descriptors) and the system-wide one (ENFILE), since
// either passes only when descriptors are closed.
bool isOutOfDescriptors(const asio::error_code& error) {
    return error == asio::error::no_descriptors || error.value() == ENFILE;
}

}  // namespace

GameServer::GameServer(asio::io_context& io, GameService& service, Store& store, Logger& log,
                       const ServerOptions& options)
    : service_(service),
      store_(store),
      log_(log),
      options_(options),
      acceptor_(io),
      proxy_(options.proxyProtocolFrom, millis(options.loginTimeoutSeconds), log, "game port"),
      sweepTimer_(io),
      acceptRetry_(io),
      dueTimer_(io),
      heartbeatTimeout_(millis(options.heartbeatTimeoutSeconds)),
      loginTimeout_(millis(options.loginTimeoutSeconds)),
      readScratch_(16 * 1024),
      accountReader_(store) {
    // Sweep often enough that every time-out fires within a quarter of its
    // length, but no more than every 5 ms nor less than once a second.
    const double shortest = std::min({options.heartbeatTimeoutSeconds, options.roomTimeoutSeconds,
                                      options.inviteTimeoutSeconds, options.loginTimeoutSeconds});
    // With a shortest time-out of 2 s this gives 500 ms; with 10 s the quarter, 2500 ms, is cut to
    // 1000 ms.
    sweepInterval_ = std::clamp(millis(shortest / 4.0), std::chrono::milliseconds(5),
                                std::chrono::milliseconds(1000));
    // Slices of at least 10 ms, at most 20 of them: a second's sweep in
    // 50 ms steps.
    slices_ = std::clamp<std::size_t>(static_cast<std::size_t>(sweepInterval_.count() / 10), 1, 20);
}

bool GameServer::listen(const std::string& address, int port, std::string& error) {
    asio::error_code ec;
    const asio::ip::address ip = asio::ip::make_address(address, ec);
    if (ec) {
        error = "bad bind address " + address;
        return false;
    }
    const asio::ip::tcp::endpoint endpoint(ip, static_cast<unsigned short>(port));
    acceptor_.open(endpoint.protocol(), ec);
    if (!ec) {
        // Has to come before bind to have an effect; it lets a restarted server bind while old
        // connections on the port are still in TIME_WAIT.
        acceptor_.set_option(asio::ip::tcp::acceptor::reuse_address(true), ec);
        acceptor_.bind(endpoint, ec);
    }
    if (!ec) {
        acceptor_.listen(asio::socket_base::max_listen_connections, ec);
    }
    if (ec) {
        error = "cannot listen on " + address + ":" + std::to_string(port) + ": " + ec.message();
        return false;
    }
    // Read back from the socket because with port 0 the system picks the number.
    port_ = acceptor_.local_endpoint().port();
    // Only a warning, listening goes on regardless. With a limit of 1024 and 1000 connections
    // allowed, 1024 < 1064, so the log says about 960 fit.
    const unsigned long long limit = descriptorLimit();
    if (limit != 0 &&
        limit < static_cast<unsigned long long>(options_.maxConnections) + kOtherDescriptors) {
        log_.line(
            "descriptor limit %llu (ulimit -n) is below --max-connections %d: about %llu "
            "connections fit",
            limit, options_.maxConnections,
            limit > kOtherDescriptors ? limit - kOtherDescriptors : 0ULL);
    }
    accept();
    scheduleSweep();
    return true;
}

void GameServer::accept() {
    // One accept is outstanding at a time: the handler starts the next one itself, or leaves that
    // to the retry timer after an error.
    acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (stopped_) {
            return;
        }
        if (error) {
            // Out of descriptors and the like: keep serving the others and
            // try again shortly rather than in a tight loop.
            reportAcceptFailure(error);
            acceptRetry_.expires_after(std::chrono::milliseconds(100));
            acceptRetry_.async_wait([this](const asio::error_code& e) {
                if (!e && !stopped_) {
                    accept();
                }
            });
            return;
        }
        // The first success after a shortage ends it, so the next shortage is logged at once. The
        // new socket is not in open_ yet, hence the + 1.
        if (outOfDescriptors_) {
            outOfDescriptors_ = false;
            log_.line("accepting again: %zu connections open", open_.size() + 1);
        }
        // The handshake may finish much later, so the next accept does not wait for it. An empty
        // address means it has closed the socket already and there is nothing to admit.
        proxy_.run(std::move(socket), [this](asio::ip::tcp::socket client, std::string address) {
            if (!address.empty() && !stopped_) {
                admit(std::move(client), std::nullopt, std::move(address));
            }
        });
        accept();
    });
}

void GameServer::admitWebSocket(asio::ip::tcp::socket socket,
                                Connection::WebSocketFraming framing) {
    // The acceptor doubles as the running flag: it is open from listen() until stop(), so sockets
    // handed over before or after that are closed.
    if (!acceptor_.is_open()) {
        asio::error_code ignored;
        socket.close(ignored);  // stopping: no new connections
        return;
    }
    admit(std::move(socket), std::move(framing));
}

// Settles the address first, because the per-address limit counts by it: one given by the
// handshake wins over the one in the framing, and the socket's own end comes last. Limits are
// checked before a Connection exists, so a refused socket leaves no trace in the lists.
void GameServer::admit(asio::ip::tcp::socket socket,
                       std::optional<Connection::WebSocketFraming> framing, std::string client) {
    asio::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    std::string address = ec ? std::string("?") : endpoint.address().to_string();
    if (!client.empty()) {
        address = client;
    } else if (framing && !framing->address.empty()) {
        address = framing->address;  // the door's relay has no address of its own
    }
    const char* refusal = nullptr;
    // A full limit refuses the newcomer only if no silent connection can be closed for it. With 3
    // pending allowed per address, a fourth closes that address's oldest silent one; if all three
    // have sent something, the fourth is refused. Room made under the total limit does not skip
    // the per-address check.
    if (open_.size() >= static_cast<std::size_t>(options_.maxConnections) && !makeRoom({})) {
        refusal = "connections already open";
    } else if (pendingByAddress_[address] >= options_.maxPendingPerAddress && !makeRoom(address)) {
        refusal = "connections from this address have not logged in";
    }
    if (refusal != nullptr) {
        // Looking the address up with [] creates an entry with count 0. It is removed again, or
        // each refused address would stay in the map for good.
        if (pendingByAddress_[address] == 0) {
            pendingByAddress_.erase(address);
        }
        log_.line("connection from %s refused: %s", address.c_str(), refusal);
        socket.close(ec);
        return;
    }
    // Ids only go up, which is why the first entry of the ordered silent maps is the oldest
    // connection.
    const uint64_t id = nextId_++;
    auto connection = std::make_shared<Connection>(
        std::move(socket), id, log_, options_.maxWriteQueueBytes, *this, readScratch_);
    if (framing) {
        connection->useWebSocketFraming(std::move(*framing));
    }
    if (!client.empty()) {
        connection->useClientAddress(std::move(client));
    }
    // The address must be final by now: the maps below are keyed by remoteAddress(), and
    // releasePending() and forgetSilent() look entries up by it again. open_ holds the owning
    // pointer, the silent maps only weak ones.
    open_.add(connection);
    pending_.insert(id);
    ++pendingByAddress_[connection->remoteAddress()];
    silent_.emplace(id, connection);
    silentByAddress_[connection->remoteAddress()].emplace(id, connection);
    // Comes last so that callbacks from the connection find it in every list.
    connection->start();
}

// May be called any number of times, after each request and again on closing: only the call that
// removes the id from pending_ lowers the address's count, so a connection is never subtracted
// twice.
void GameServer::releasePending(Connection& connection) {
    if (pending_.erase(connection.connectionId()) == 0) {
        return;
    }
    const auto found = pendingByAddress_.find(connection.remoteAddress());
    if (found != pendingByAddress_.end() && --found->second <= 0) {
        pendingByAddress_.erase(found);
    }
}

// Repeated calls are harmless here too, as the id in silent_ decides. Emptied per-address maps are
// dropped so that past addresses do not pile up.
void GameServer::forgetSilent(Connection& connection) {
    if (silent_.erase(connection.connectionId()) == 0) {
        return;
    }
    const auto found = silentByAddress_.find(connection.remoteAddress());
    if (found != silentByAddress_.end()) {
        found->second.erase(connection.connectionId());
        if (found->second.empty()) {
            silentByAddress_.erase(found);
        }
    }
}

bool GameServer::makeRoom(const std::string& address) {
    // A strong reference, so the connection outlives its own close() while the lists let go of it.
    std::shared_ptr<Connection> oldest;
    if (address.empty()) {
        if (!silent_.empty()) {
            oldest = silent_.begin()->second.lock();
        }
    } else if (const auto found = silentByAddress_.find(address);
               found != silentByAddress_.end() && !found->second.empty()) {
        oldest = found->second.begin()->second.lock();
    }
    if (!oldest) {
        return false;
    }
    char reason[96];
    std::snprintf(
        reason, sizeof reason, "made room for a newer connection: nothing sent in %.1f s",
        std::chrono::duration<double>(std::chrono::steady_clock::now() - oldest->opened()).count());
    oldest->close(reason);  // leaves the lists in onClosed
    return true;
}

// Retries come every 100 ms, so a lasting shortage would log some 600 lines a minute. The limit on
// reports holds only while outOfDescriptors_ is set; other errors are logged each time.
void GameServer::reportAcceptFailure(const asio::error_code& error) {
    if (!isOutOfDescriptors(error)) {
        log_.line("accept failed: %s", error.message().c_str());
        return;
    }
    const auto now = std::chrono::steady_clock::now();
    if (outOfDescriptors_ && now - lastDescriptorReport_ < std::chrono::minutes(1)) {
        return;
    }
    outOfDescriptors_ = true;
    lastDescriptorReport_ = now;
    log_.line(
        "out of file descriptors: %zu connections open and the process may hold %llu "
        "(ulimit -n); new connections wait until others close",
        open_.size(), descriptorLimit());
}

// Connections that send during the work report through onStaged() and are released together
// afterwards. If the counter was 41 before and 43 after, their answers depend on change 43; if it
// is still 41 they are released with 0, meaning no change to wait for.
template <typename Work>
void GameServer::staged(Work work) {
    if (staging_) {
        work();  // inside a handling already: its release covers this too
        return;
    }
    const uint64_t before = store_.lastQueuedChange();
    staging_ = true;
    work();
    staging_ = false;
    const uint64_t after = store_.lastQueuedChange();
    std::vector<std::shared_ptr<Connection>> released;
    // Swapped out first, so that a connection staged during the release lands in a fresh list
    // instead of changing the one being walked.
    released.swap(staged_);
    for (const auto& connection : released) {
        connection->releaseStaged(after > before ? after : 0);
    }
    // If the change became durable before the answers were held, the notice for it found nothing
    // to release, and without this call they would wait for the next one.
    if (after > before) {
        releaseDurable();  // the writer may have been quicker
    }
}

void GameServer::runStaged(const std::function<void()>& work) {
    if (stopped_) {
        return;
    }
    staged(work);
    armDueTimer();
}

// The request may have been the login itself, so the uid is looked at only after the handling.
// Logins that need an account read first are caught in backOnNetworkThread().
void GameServer::onRequest(Connection& connection, const Request& request) {
    staged([&] { service_.handle(connection, request, std::chrono::steady_clock::now()); });
    if (connection.uid() != 0) {
        releasePending(connection);
    }
    armDueTimer();
}

// The callback holds the connection weakly, so a pending read does not keep a closed one alive. It
// runs on the reader's thread and does nothing but post the result back. For a Peer that is not a
// Connection nothing is read and `done` is not called.
void GameServer::read(int32_t uid, Peer& peer, std::function<void(AccountLoad)> done) {
    auto* connection = dynamic_cast<Connection*>(&peer);
    if (connection == nullptr) {
        return;
    }
    accountReader_.read(uid, [this, weak = connection->weak_from_this(),
                              done = std::move(done)](AccountLoad load) mutable {
        backOnNetworkThread(
            std::move(weak),
            [done = std::move(done), load = std::move(load)]() mutable { done(std::move(load)); });
    });
}

// Takes the same way back as read(): the result is bound into a call without arguments, the one
// form backOnNetworkThread() accepts.
void GameServer::readKey(std::string publicKey, int32_t uid, Peer& peer,
                         std::function<void(KeyLoad)> done) {
    auto* connection = dynamic_cast<Connection*>(&peer);
    if (connection == nullptr) {
        return;
    }
    accountReader_.readKey(
        std::move(publicKey), uid,
        [this, weak = connection->weak_from_this(), done = std::move(done)](KeyLoad load) mutable {
            backOnNetworkThread(std::move(weak),
                                [done = std::move(done), load = std::move(load)]() mutable {
                                    done(std::move(load));
                                });
        });
}

void GameServer::countUses(std::vector<UseAsk> asks, Peer& peer,
                           std::function<void(std::vector<UseCount>)> done) {
    auto* connection = dynamic_cast<Connection*>(&peer);
    if (connection == nullptr) {
        return;
    }
    accountReader_.countUses(
        std::move(asks), [this, weak = connection->weak_from_this(),
                          done = std::move(done)](std::vector<UseCount> counts) mutable {
            backOnNetworkThread(std::move(weak),
                                [done = std::move(done), counts = std::move(counts)]() mutable {
                                    done(std::move(counts));
                                });
        });
}

// Callable from the reader's thread, since posting is all it does there.
void GameServer::backOnNetworkThread(std::weak_ptr<Connection> weak, std::function<void()> done) {
    asio::post(acceptor_.get_executor(),
               [this, weak = std::move(weak), done = std::move(done)]() mutable {
                   const std::shared_ptr<Connection> waiting = weak.lock();
                   // Checked here and not before posting, because the connection can close or the
                   // server stop while the call is queued.
                   if (!waiting || waiting->isClosed() || stopped_) {
                       return;
                   }
                   staged([&] { done(); });
                   if (waiting->uid() != 0) {
                       releasePending(*waiting);
                   }
                   armDueTimer();
               });
}

// Telling the service is staged because it may send to other peers or queue changes. When the
// close came out of a sweep or request, this nests and the outer handling releases those answers.
void GameServer::onClosed(Connection& connection) {
    releasePending(connection);
    forgetSilent(connection);
    staged([&] { service_.peerClosed(connection, std::chrono::steady_clock::now()); });
    open_.remove(connection);
    holding_.erase(connection.connectionId());
}

// The strong reference keeps the connection alive until staged() has released it.
void GameServer::onStaged(Connection& connection) {
    staged_.push_back(connection.shared_from_this());
}

void GameServer::onFirstBytes(Connection& connection) {
    forgetSilent(connection);
}

void GameServer::onHolding(Connection& connection) {
    holding_.emplace(connection.connectionId(), connection.weak_from_this());
}

void GameServer::onFlushWanted(Connection& connection) {
    toWrite_.push_back(connection.shared_from_this());
    if (writePosted_) {
        return;
    }
    writePosted_ = true;
    // Posted from a handler, this runs after the handlers the event loop
    // already has queued for this turn.
    asio::post(acceptor_.get_executor(), [this] {
        // Flag and list are reset before writing, so a flush asked for during writeNow() posts a
        // new round instead of being lost.
        writePosted_ = false;
        std::vector<std::shared_ptr<Connection>> due;
        due.swap(toWrite_);
        for (const auto& connection : due) {
            connection->writeNow();
        }
    });
}

// Accounts whose changes the store refused are reloaded first, even when no answer is held. Each
// holding connection then gets the newest durable number: with 43, answers for 42 and 43 can go
// and one for 50 keeps the connection in holding_.
void GameServer::releaseDurable() {
    if (const std::vector<int32_t> uids = store_.takeRefusedAccounts(); !uids.empty()) {
        service_.reloadAccounts(uids);
    }
    if (holding_.empty()) {
        return;
    }
    const uint64_t durable = store_.durableChange();
    const auto refused = [this](uint64_t change) { return store_.changeFailed(change); };
    std::vector<std::shared_ptr<Connection>> ready;
    for (const auto& [id, weak] : holding_) {
        if (auto connection = weak.lock()) {
            ready.push_back(std::move(connection));
        }
    }
    for (const auto& connection : ready) {
        // releaseHeld may close the connection, which leaves holding_ then.
        if (!connection->releaseHeld(durable, refused)) {
            holding_.erase(connection->connectionId());
        }
    }
}

// Does nothing when the timer is already set for the same time or sooner: armed for second 5, work
// due at 8 changes nothing, while work due at 3 moves the timer, which cancels the old wait.
void GameServer::armDueTimer() {
    const auto due = service_.nextDue();
    if (!due || (dueAt_ && *dueAt_ <= *due) || stopped_) {
        return;
    }
    dueAt_ = *due;
    dueTimer_.expires_at(*due);
    dueTimer_.async_wait([this](const asio::error_code& error) {
        if (error || stopped_) {
            return;  // re-armed for a sooner time, or stopping
        }
        // Cleared before the work runs; a past time left here would look sooner than any new one
        // and the timer would never be armed again.
        dueAt_.reset();
        staged([this] { service_.runDue(std::chrono::steady_clock::now()); });
        armDueTimer();
    });
}

void GameServer::scheduleSweep() {
    // One tick, not the whole interval: 1000 ms in 20 slices is 50 ms. The next tick is set after
    // the work, so slow slices do not pile up.
    sweepTimer_.expires_after(sweepInterval_ / static_cast<int>(slices_));
    sweepTimer_.async_wait([this](const asio::error_code& error) {
        if (error || stopped_) {
            return;
        }
        staged([this] { sweepSlice(); });
        scheduleSweep();
    });
}

void GameServer::sweepSlice() {
    const auto now = std::chrono::steady_clock::now();
    // Collected first and closed after the visit, because closing removes the connection from
    // open_, which is being walked here.
    std::vector<std::shared_ptr<Connection>> silent;
    std::vector<std::shared_ptr<Connection>> late;
    // Rounded up so that one interval reaches all: 45 connections in 20 slices make 3 a tick, room
    // for 60, where rounding down would reach only 40.
    open_.visitNext(
        (open_.size() + slices_ - 1) / slices_, [&](const std::shared_ptr<Connection>& connection) {
            if (now - connection->lastReceived() >= heartbeatTimeout_) {
                silent.push_back(connection);
            } else if (connection->uid() == 0 && now - connection->opened() >= loginTimeout_) {
                late.push_back(connection);
            }
        });
    for (const auto& connection : silent) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "no heartbeat for %g s",
                      options_.heartbeatTimeoutSeconds);
        connection->close(reason);
    }
    for (const auto& connection : late) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "no login within %g s", options_.loginTimeoutSeconds);
        connection->close(reason);
    }
    if (++tick_ >= slices_) {
        tick_ = 0;
        service_.sweep(now);
    }
    armDueTimer();
}

void GameServer::stop() {
    if (stopped_) {
        return;
    }
    // Set before anything is cancelled or closed, so the handlers that follow see it and do not
    // re-arm.
    stopped_ = true;
    asio::error_code ignored;
    acceptor_.close(ignored);
    sweepTimer_.cancel();
    acceptRetry_.cancel();
    dueTimer_.cancel();
    // A copy, since each close takes its connection out of open_.
    const std::vector<std::shared_ptr<Connection>> open = open_.items();
    for (const auto& connection : open) {
        connection->close("server stopping");
    }
}

}  // namespace mivo::server
