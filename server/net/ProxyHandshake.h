#pragma once
// Reads the PROXY protocol header a balancer puts before a client's bytes,
// for a socket accepted from one of the --proxy-protocol-from addresses, and
// hands the socket on with the client's address. Reads exactly the header's
// bytes, so whatever the client sent after it stays in the socket for the
// connection's own reader. A socket from any other address passes at once
// with its own address: only a listed balancer may name another client.

#include <chrono>
#include <functional>
#include <string>
#include <vector>

#include "server/net/Asio.h"

namespace mivo::server {

class Logger;

class ProxyHandshake {
  public:
    /// `address` is the client's; an empty one means the socket was closed
    /// (a bad or late header, already logged).
    using Done = std::function<void(asio::ip::tcp::socket socket, std::string address)>;

    /// `from`: the addresses that must send the header; `timeout`: how long
    /// the header may take; `port`: the port's name for log lines.
    ProxyHandshake(std::vector<std::string> from, std::chrono::milliseconds timeout, Logger& log,
                   std::string port);

    /// Call `done` on the socket's executor once the client's address is known.
    void run(asio::ip::tcp::socket socket, Done done) const;

    /// Whether `address` must send the header.
    bool expects(const std::string& address) const;

  private:
    std::vector<std::string> from_;
    std::chrono::milliseconds timeout_;
    Logger& log_;
    std::string port_;
};

}  // namespace mivo::server
