#include "server/net/GameServer.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <vector>

#include "server/core/Logger.h"
#include "server/core/Options.h"
#include "server/game/GameService.h"

namespace mivo::server {
namespace {

std::chrono::milliseconds millis(double seconds) {
    return std::chrono::milliseconds(std::llround(seconds * 1000.0));
}

}  // namespace

GameServer::GameServer(asio::io_context& io, GameService& service, Logger& log,
                       const ServerOptions& options)
    : service_(service),
      log_(log),
      options_(options),
      acceptor_(io),
      sweepTimer_(io),
      acceptRetry_(io),
      dueTimer_(io),
      heartbeatTimeout_(millis(options.heartbeatTimeoutSeconds)),
      loginTimeout_(millis(options.loginTimeoutSeconds)) {
    // Sweep often enough that every time-out fires within a quarter of its
    // length, but no more than every 5 ms nor less than once a second.
    const double shortest = std::min({options.heartbeatTimeoutSeconds, options.roomTimeoutSeconds,
                                      options.inviteTimeoutSeconds, options.loginTimeoutSeconds});
    sweepInterval_ = std::clamp(millis(shortest / 4.0), std::chrono::milliseconds(5),
                                std::chrono::milliseconds(1000));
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
    port_ = acceptor_.local_endpoint().port();
    accept();
    scheduleSweep();
    return true;
}

void GameServer::accept() {
    acceptor_.async_accept([this](const asio::error_code& error, asio::ip::tcp::socket socket) {
        if (stopped_) {
            return;
        }
        if (error) {
            // Out of descriptors and the like: keep serving the others and
            // try again shortly rather than in a tight loop.
            log_.line("accept failed: %s", error.message().c_str());
            acceptRetry_.expires_after(std::chrono::milliseconds(100));
            acceptRetry_.async_wait([this](const asio::error_code& e) {
                if (!e && !stopped_) {
                    accept();
                }
            });
            return;
        }
        admit(std::move(socket));
        accept();
    });
}

void GameServer::admit(asio::ip::tcp::socket socket) {
    asio::error_code ec;
    const auto endpoint = socket.remote_endpoint(ec);
    const std::string address = ec ? std::string("?") : endpoint.address().to_string();
    const char* refusal = nullptr;
    if (connections_.size() >= static_cast<std::size_t>(options_.maxConnections)) {
        refusal = "connections already open";
    } else if (pendingByAddress_[address] >= options_.maxPendingPerAddress) {
        refusal = "connections from this address have not logged in";
    }
    if (refusal != nullptr) {
        if (pendingByAddress_[address] == 0) {
            pendingByAddress_.erase(address);
        }
        log_.line("connection from %s refused: %s", address.c_str(), refusal);
        socket.close(ec);
        return;
    }
    const uint64_t id = nextId_++;
    auto connection = std::make_shared<Connection>(std::move(socket), id, log_,
                                                   options_.maxWriteQueueBytes, *this);
    connections_.emplace(id, connection);
    pending_.insert(id);
    ++pendingByAddress_[connection->remoteAddress()];
    connection->start();
}

void GameServer::releasePending(Connection& connection) {
    if (pending_.erase(connection.connectionId()) == 0) {
        return;
    }
    const auto found = pendingByAddress_.find(connection.remoteAddress());
    if (found != pendingByAddress_.end() && --found->second <= 0) {
        pendingByAddress_.erase(found);
    }
}

void GameServer::onRequest(Connection& connection, const Request& request) {
    service_.handle(connection, request, std::chrono::steady_clock::now());
    if (connection.uid() != 0) {
        releasePending(connection);
    }
    armDueTimer();
}

void GameServer::onClosed(Connection& connection) {
    releasePending(connection);
    service_.peerClosed(connection, std::chrono::steady_clock::now());
    connections_.erase(connection.connectionId());
}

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
        dueAt_.reset();
        service_.runDue(std::chrono::steady_clock::now());
        armDueTimer();
    });
}

void GameServer::scheduleSweep() {
    sweepTimer_.expires_after(sweepInterval_);
    sweepTimer_.async_wait([this](const asio::error_code& error) {
        if (error || stopped_) {
            return;
        }
        sweep();
        scheduleSweep();
    });
}

void GameServer::sweep() {
    const auto now = std::chrono::steady_clock::now();
    std::vector<std::shared_ptr<Connection>> silent;
    for (const auto& [id, connection] : connections_) {
        if (now - connection->lastReceived() >= heartbeatTimeout_) {
            silent.push_back(connection);
        }
    }
    for (const auto& connection : silent) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "no heartbeat for %g s",
                      options_.heartbeatTimeoutSeconds);
        connection->close(reason);
    }
    std::vector<std::shared_ptr<Connection>> late;
    for (uint64_t id : pending_) {
        const auto found = connections_.find(id);
        if (found != connections_.end() && now - found->second->opened() >= loginTimeout_) {
            late.push_back(found->second);
        }
    }
    for (const auto& connection : late) {
        char reason[64];
        std::snprintf(reason, sizeof reason, "no login within %g s", options_.loginTimeoutSeconds);
        connection->close(reason);
    }
    service_.sweep(now);
    armDueTimer();
}

void GameServer::stop() {
    if (stopped_) {
        return;
    }
    stopped_ = true;
    asio::error_code ignored;
    acceptor_.close(ignored);
    sweepTimer_.cancel();
    acceptRetry_.cancel();
    dueTimer_.cancel();
    std::vector<std::shared_ptr<Connection>> open;
    for (const auto& [id, connection] : connections_) {
        open.push_back(connection);
    }
    for (const auto& connection : open) {
        connection->close("server stopping");
    }
}

}  // namespace mivo::server
