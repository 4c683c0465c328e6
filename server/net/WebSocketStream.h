#pragma once
// The WebSocket door's framing (RFC 6455, server side) on a connection's
// socket, by Boost.Beast. A browser cannot open a TCP connection, so the
// page's game connection arrives as a WebSocket whose binary messages carry
// exactly the bytes of the TCP port's stream; message boundaries mean
// nothing, so payload bytes are handed on as they come.
//
// Beast refuses what the RFC forbids (unmasked frames, reserved bits and
// opcodes, long or fragmented control frames, lengths in more bytes than
// needed, a close payload of one byte...) and answers pings and the close
// handshake itself. It writes a pong only when no answer of ours is being
// written, and reads no further until it has, so a client that pings and
// never reads costs a socket buffer, never a growing queue. What the door
// adds: text messages are refused (the stream is bytes), messages are
// bounded, pings are no sign of life (the game's heartbeat is: only payload
// bytes are handed on). One read and one write at a time, on the thread of
// the socket's io_context.

#include <cstddef>
#include <functional>
#include <memory>
#include <string>

#include "server/net/Asio.h"

namespace mivo::server {

class WebSocketStream {
  public:
    using Done = std::function<void(const asio::error_code& error, std::size_t count)>;

    /// `socket` outlives the stream.
    WebSocketStream(asio::ip::tcp::socket& socket, std::size_t maxMessageBytes,
                    bool binaryProtocol);
    ~WebSocketStream();
    WebSocketStream(const WebSocketStream&) = delete;
    WebSocketStream& operator=(const WebSocketStream&) = delete;

    /// Answer the upgrade request in `head` (and keep the bytes after it as
    /// the first frames' bytes).
    void accept(const std::string& head, std::function<void(const asio::error_code&)> done);
    /// Payload bytes of the binary messages, as they come.
    void readSome(asio::mutable_buffer into, Done done);
    /// `bytes` as one binary message.
    void write(asio::const_buffer bytes, Done done);
    /// The message the last read came from is a text one.
    bool readText() const;

    /// The client ended the stream with a close frame.
    static bool isClose(const asio::error_code& error);
    /// The client broke the protocol (a frame Beast refuses).
    static bool isProtocolError(const asio::error_code& error);

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mivo::server
