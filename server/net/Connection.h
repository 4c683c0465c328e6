#pragma once
// One client's TCP connection: reads and decodes requests, queues answers
// with a bounded write queue, and closes itself on bad input, a failed
// socket or a full queue, logging one line with the reason. All members are
// used on the server's network thread (the io_context's thread) only.
//
// A connection that came through the WebSocket door (a browser's) carries
// the same byte stream in binary frames: its bytes go through a
// WebSocketReader before the request decoder, its answers leave as binary
// frames, and a bad frame ends it like bad input.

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
#include "server/net/WebSocketFrames.h"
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

    /// The WebSocket door's frames: the largest frame payload a client may
    /// send, and the bytes that arrived after the upgrade request's head.
    struct WebSocketFraming {
        std::size_t maxFramePayload = 64 * 1024;
        std::string received;
    };
    void useWebSocketFraming(WebSocketFraming framing);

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
    void take(const uint8_t* bytes, std::size_t count);
    void queueRaw(const std::string& bytes);

    asio::ip::tcp::socket socket_;
    uint64_t id_;
    Logger& log_;
    std::size_t maxQueueBytes_;
    ConnectionListener& listener_;
    std::string address_;
    std::string remote_;  // address and port, for the log
    std::array<uint8_t, 16 * 1024> readBuffer_{};
    std::vector<uint8_t> pending_;                // received bytes of a request not yet complete
    std::string outbox_;                          // answers queued while a write is in flight
    std::string inflight_;                        // bytes of the write in flight
    std::unique_ptr<WebSocketReader> webSocket_;  // null: the raw TCP stream
    std::string earlyBytes_;                      // received before start()
    bool closeAfterWrites_ = false;               // the client's close frame is answered
    bool writing_ = false;
    bool closed_ = false;
    std::chrono::steady_clock::time_point opened_;
    std::chrono::steady_clock::time_point lastReceived_;
};

}  // namespace mivo::server
