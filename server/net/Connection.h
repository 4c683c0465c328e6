#pragma once
// One client's TCP connection: reads and decodes requests, queues answers
// with a bounded write queue, and closes itself on bad input, a failed
// socket or a full queue, logging one line with the reason. All members are
// used on the server's network thread (the io_context's thread) only.

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include <asio.hpp>

#include "server/game/Peer.h"
#include "server/wire/Request.h"

namespace mivo::server {

class Logger;
class Connection;

class ConnectionListener {
  public:
    virtual ~ConnectionListener() = default;
    virtual void onRequest(Connection& connection, const Request& request) = 0;
    /// Called once, from close(), whatever ended the connection.
    virtual void onClosed(Connection& connection) = 0;
};

class Connection : public Peer, public std::enable_shared_from_this<Connection> {
  public:
    Connection(asio::ip::tcp::socket socket, uint64_t id, Logger& log, std::size_t maxQueueBytes,
               ConnectionListener& listener);

    void start();

    void send(std::string bytes) override;
    void close(std::string_view reason) override;
    uint64_t connectionId() const override { return id_; }
    const std::string& remoteAddress() const override { return address_; }

    bool isClosed() const { return closed_; }
    std::chrono::steady_clock::time_point lastReceived() const { return lastReceived_; }
    std::chrono::steady_clock::time_point opened() const { return opened_; }
    std::size_t queuedBytes() const { return outbox_.size() + inflight_.size(); }

  private:
    void readMore();
    void onRead(const asio::error_code& error, std::size_t count);
    void decodePending();
    void flush();

    asio::ip::tcp::socket socket_;
    uint64_t id_;
    Logger& log_;
    std::size_t maxQueueBytes_;
    ConnectionListener& listener_;
    std::string address_;
    std::string remote_;  // address and port, for the log
    std::array<uint8_t, 16 * 1024> readBuffer_{};
    std::vector<uint8_t> pending_;  // received bytes of a request not yet complete
    std::string outbox_;            // answers queued while a write is in flight
    std::string inflight_;          // bytes of the write in flight
    bool writing_ = false;
    bool closed_ = false;
    std::chrono::steady_clock::time_point opened_;
    std::chrono::steady_clock::time_point lastReceived_;
};

}  // namespace mivo::server
