#pragma once
// A browser's game connection on its way from the web side, which read its
// upgrade request, to the game loop, which answers it and serves it like a
// TCP connection. It owns the socket, already registered with the game
// loop's io_context, so nothing but the game loop's thread touches it after
// the hand-over and dropping it on the way closes the connection.

#include <string>

#include "server/net/Asio.h"

namespace mivo::server {

struct WebSocketUpgrade {
    asio::ip::tcp::socket socket;
    /// The upgrade request's head as received, and the bytes after it (the
    /// first frames, if the client sent any before the answer).
    std::string head;
    /// The request asked for the "binary" subprotocol (browsers' socket
    /// layers do); the answer then names it.
    bool binaryProtocol = false;
    /// The client's address. For wss:// the socket is the web side's relay
    /// (a local socket pair), which has none of its own.
    std::string address;
};

}  // namespace mivo::server
