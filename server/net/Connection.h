#pragma once
// One client's TCP connection: reads and decodes requests, queues answers
// with a bounded write queue, and closes itself on bad input, a failed
// socket or a full queue, logging one line with the reason. All members are
// used on the server's network thread (the io_context's thread) only.
//
// A connection that came through the WebSocket door (a browser's) carries
// the same byte stream in binary messages: it answers the upgrade itself,
// its bytes go through a WebSocketStream before the request decoder, each
// write leaves as one binary message, and a bad frame ends it like bad
// input.
//
// Answers that depend on a change still on its way to the database are held
// until the change is durable, and everything sent after them waits behind
// them, so the client sees its answers in order and never one that promises
// what a crash could take back. While the listener is staging (handling a
// request or a sweep), sends collect in a staging buffer; the listener then
// releases them with the number of the last change the handling queued. The
// stages and their order are an OutboundQueue's; this class writes them.
//
// An idle connection holds only a small read buffer of its own, enough for a
// heartbeat and a request or two (what a client sends at a time): reading
// into it keeps the socket's readiness registration as it is, where waiting
// for readability re-armed it with an epoll_ctl per read. When it fills,
// the rest is read at once into a scratch buffer shared by every connection
// of the thread; a connection keeps only the bytes of a request not yet
// complete.
#pragma once

#include <array>
#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "server/net/Asio.h"

#include "server/game/Peer.h"
#include "server/net/OutboundQueue.h"
#include "server/wire/Request.h"

namespace mivo::server {

class Logger;
class Connection;
class WebSocketStream;

class ConnectionListener {
  public:
    virtual ~ConnectionListener() = default;
    virtual void onRequest(Connection& connection, const Request& request) = 0;
    /// Called once, from close(), whatever ended the connection.
    virtual void onClosed(Connection& connection) = 0;
    /// True while sends are to be staged.
    virtual bool staging() const = 0;
    /// The connection staged its first bytes since the last release.
    virtual void onStaged(Connection& connection) = 0;
    /// The connection holds bytes until a change is durable.
    virtual void onHolding(Connection& connection) = 0;
    /// The connection has bytes to write: the listener calls writeNow()
    /// once the handlers of this turn of the event loop have run.
    virtual void onFlushWanted(Connection& connection) = 0;
    /// The first bytes of the game stream arrived (before they are decoded).
    virtual void onFirstBytes(Connection& connection) = 0;
};

class Connection : public Peer, public std::enable_shared_from_this<Connection> {
  public:
    /// `scratch` is the thread's shared read buffer; it outlives the
    /// connection.
    Connection(asio::ip::tcp::socket socket, uint64_t id, Logger& log, std::size_t maxQueueBytes,
               ConnectionListener& listener, std::span<uint8_t> scratch);
    ~Connection() override;

    /// The WebSocket door's connection: the largest message a client may
    /// send, the upgrade request to answer (with the bytes after it),
    /// whether the answer names the "binary" subprotocol, and who the
    /// client is.
    struct WebSocketFraming {
        std::size_t maxMessageBytes = 64 * 1024;
        std::string head;
        bool binaryProtocol = false;
        /// The client's address, when the socket's own is not (a relay).
        std::string address;
    };
    /// Before start().
    void useWebSocketFraming(WebSocketFraming framing);
    /// The client's address when the socket's is a balancer's (its PROXY
    /// header named the client). Before start().
    void useClientAddress(std::string address);

    void start();

    void send(std::string bytes) override;
    void close(std::string_view reason) override;
    void sendAndClose(std::string bytes, std::string_view reason) override;
    uint64_t connectionId() const override { return id_; }
    const std::string& remoteAddress() const override { return address_; }

    /// Pass on what was staged; `change` is the last change it depends on
    /// (0: none).
    void releaseStaged(uint64_t change);
    /// Send what waited for changes up to `durable`; a held answer whose
    /// change was refused is never sent: the connection closes instead.
    /// True while something is still held.
    template <typename Refused>
    bool releaseHeld(uint64_t durable, Refused refused);
    bool holding() const { return out_.holding(); }
    /// Write what is queued (see onFlushWanted).
    void writeNow();

    bool isClosed() const override { return closed_; }
    /// True until the first byte of the game stream arrives.
    bool silent() const { return silent_; }
    std::chrono::steady_clock::time_point lastReceived() const { return lastReceived_; }
    std::chrono::steady_clock::time_point opened() const { return opened_; }
    std::size_t queuedBytes() const;
    /// Where the server's SweepList holds it.
    std::size_t& sweepSlot() { return sweepSlot_; }

  private:
    void readMore();
    void onRead(const asio::error_code& error, std::size_t count);
    /// A read failed or met the end of the stream: close with the reason.
    void readFailed(const asio::error_code& error);
    /// Decode whole requests from `bytes`; returns how many bytes they took.
    std::size_t decode(std::span<const uint8_t> bytes);
    void keepRest(std::span<const uint8_t> rest);
    /// Received bytes of the stream, decoded.
    void take(std::span<const uint8_t> received);
    void readWebSocket();
    /// Ask the listener for a writeNow() at the end of the turn.
    void flush();
    void writeWebSocket();
    void written(const asio::error_code& error);
    void deliver(std::string bytes, uint64_t change);
    /// After bytes were passed on: write them, or hear of durable changes.
    void afterPass(OutboundQueue::Passed passed);

    asio::ip::tcp::socket socket_;
    uint64_t id_;
    Logger& log_;
    std::size_t maxQueueBytes_;
    ConnectionListener& listener_;
    std::string address_;
    std::string remote_;  // address and port, for the log
    std::span<uint8_t> scratch_;
    std::array<uint8_t, 128> inbox_{};            // what the next read brings
    std::vector<uint8_t> pending_;                // received bytes of a request not yet complete
    OutboundQueue out_;                           // answers on their way out
    std::unique_ptr<WebSocketStream> webSocket_;  // null: the raw TCP stream
    std::string upgradeHead_;                     // the door's request, answered at start()
    bool writing_ = false;
    bool flushWanted_ = false;
    bool closed_ = false;
    bool closing_ = false;       // a last message is on its way; nothing more is read
    std::string closingReason_;  // for the close after it
    bool silent_ = true;
    std::chrono::steady_clock::time_point opened_;
    std::chrono::steady_clock::time_point lastReceived_;
    std::size_t sweepSlot_ = static_cast<std::size_t>(-1);
};

template <typename Refused>
bool Connection::releaseHeld(uint64_t durable, Refused refused) {
    if (closed_) {
        return false;
    }
    const OutboundQueue::Release released = out_.release(durable, refused);
    if (released.refused) {
        close("the database refused a change this answer depends on");
        return false;
    }
    flush();
    return released.stillHeld;
}

}  // namespace mivo::server
