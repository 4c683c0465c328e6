#pragma once
// A small HTTP/1.1 server on an Asio event loop for the web side's GET
// requests, plain or over TLS. Each connection costs a socket and a few
// kilobytes, never a thread, so slow or idle clients cannot starve the
// others: the whole request head (with the TLS handshake) must arrive within
// the head time-out, a kept-alive connection must send its next request
// within the idle time-out, answers must be taken within the head time-out,
// and connections are bounded per address and in all. All members run on the
// io_context's thread (one thread); the handler is called there too.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/net/AsioSsl.h"

namespace mivo::server {

class Logger;

struct WebRequest {
    std::string method;
    std::string path;                          // the target before '?', as sent
    std::map<std::string, std::string> query;  // decoded names and values
    /// Lower-case names, values trimmed but as sent; the first of repeated
    /// names counts.
    std::map<std::string, std::string> headers;
    std::string header(const std::string& lowerName) const;
    std::string parameter(const std::string& name) const;
};

struct WebResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
};

struct WebLimits {
    std::chrono::milliseconds headTimeout{10000};
    std::chrono::milliseconds idleTimeout{5000};
    int maxPerAddress = 16;
    int maxConnections = 1024;
    std::size_t maxHeadBytes = 8192;
    int maxRequestsPerConnection = 100;
};

using WebHandler = std::function<WebResponse(const WebRequest&)>;
/// Takes a connection upgraded to a WebSocket: the socket after the 101
/// answer has been written, and the bytes that arrived after the request's
/// head (the first frames). The loop's thread.
using WebSocketTaker = std::function<void(asio::ip::tcp::socket socket, std::string received)>;

/// Checks a GET that asks for a WebSocket (RFC 6455 §4.2.1). Returns 0 when
/// it is not an upgrade request at all, 101 with `answer` set to the whole
/// handshake answer when it is a valid one, or 400 / 426 when it is broken.
int webSocketHandshake(const WebRequest& request, std::string& answer);

/// Parse a request head (request line and header lines, ending with an empty
/// line). False with `status` set (400, 405, 413, 505) when it cannot be
/// served; `keepAlive` tells whether the client wants the connection kept.
bool parseRequestHead(const std::string& head, WebRequest& request, bool& keepAlive, int& status);

class WebServer {
  public:
    /// `tls` null: plain HTTP. The context must outlive the server.
    WebServer(asio::io_context& io, Logger& log, std::string name, WebLimits limits,
              WebHandler handler, asio::ssl::context* tls);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    bool listen(const std::string& address, int port, std::string& error);
    /// Upgrade requests go to `taker` (plain HTTP only; without one, or on
    /// TLS, they are answered 400 like any unknown request).
    void setWebSocketTaker(WebSocketTaker taker);
    int port() const { return port_; }
    /// Stop accepting and close every connection.
    void stop();

    // Used by the sessions.
    struct Shared;

  private:
    void accept();

    std::shared_ptr<Shared> shared_;
    asio::ip::tcp::acceptor acceptor_;
    asio::steady_timer acceptRetry_;
    int port_ = 0;
};

}  // namespace mivo::server
