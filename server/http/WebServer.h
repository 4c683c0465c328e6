#pragma once
// The web side's transport: one object listens on both web ports (plain HTTP
// and TLS), accepts, reads request heads and writes answers on an Asio event
// loop; what each request gets is the handler's business (HttpService). Each
// connection costs a socket and a few kilobytes, never a thread, so slow or
// idle clients cannot starve the others: the whole request head (with the
// TLS handshake) must arrive within the head time-out, a kept-alive
// connection must send its next request within the idle time-out, answers
// must be taken within the head time-out, and connections are bounded per
// address and per port. When a port is full, the oldest connection still
// waiting for a whole head makes room, so dripping sockets cannot keep a
// real request out. Files are streamed from disk, never held whole. All
// members run on the io_context's thread (one thread); handlers are called
// there too.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "server/http/WebRequest.h"
#include "server/net/AsioSsl.h"

namespace mivo::server {

class Logger;

struct WebLimits {
    std::chrono::milliseconds headTimeout{10000};
    std::chrono::milliseconds idleTimeout{5000};
    int maxPerAddress = 16;
    int maxConnections = 1024;  // per port
    std::size_t maxHeadBytes = 8192;
    int maxRequestsPerConnection = 100;
    /// Balancers whose connections start with a PROXY protocol header.
    std::vector<std::string> proxyProtocolFrom;
};

/// What a port's handler is told besides the request.
struct WebPeer {
    bool tls = false;     // the request came over the TLS port
    std::string address;  // the client's address as the socket sees it
};

using WebHandler = std::function<WebResponse(const WebRequest&, const WebPeer&)>;
/// Where a request whose answer comes later is answered: once, on the loop's
/// thread. A connection closed meanwhile drops the answer.
using WebReply = std::function<void(WebResponse)>;
/// Asked before the handler: true when it takes the request and will call
/// `reply` (the work goes elsewhere, the loop serves the others meanwhile);
/// false leaves it to the handler.
using WebLaterHandler =
    std::function<bool(const WebRequest&, const WebPeer&, const WebReply& reply)>;
/// Decides on a valid WebSocket upgrade request: 0 takes it, any other
/// status refuses it with that answer.
using WebSocketGate = std::function<int(const WebRequest&, const WebPeer&)>;
/// Takes a connection whose upgrade the gate let through: the socket, the
/// request head as received and the bytes that followed it, and who sent
/// it. The 101 answer is the taker's to write. From the TLS port the socket
/// is one end of a local socket pair whose other end the web side relays to
/// the client through TLS (TlsRelay): the bytes on it are the plain ones, and
/// `peer` names the client. The loop's thread.
using WebSocketTaker = std::function<void(asio::ip::tcp::socket socket, std::string head,
                                          const WebRequest& request, const WebPeer& peer)>;

class WebServer {
  public:
    /// `tls`: the context of the TLS port; it must outlive the server.
    WebServer(asio::io_context& io, Logger& log, WebLimits limits, asio::ssl::context& tls);
    ~WebServer();
    WebServer(const WebServer&) = delete;
    WebServer& operator=(const WebServer&) = delete;

    /// Before listen(). Without a handler a port answers 404.
    void setHandler(WebHandler handler);
    /// Before listen(). Without one, every request goes to the handler.
    void setLaterHandler(WebLaterHandler later);
    /// Before listen(). Without a taker, upgrade requests are answered 400.
    /// Both ports take upgrades (ws:// and wss://).
    void setWebSocketTaker(WebSocketGate gate, WebSocketTaker taker);

    /// Bind both ports (0: any free one) and start accepting.
    bool listen(const std::string& address, int httpPort, int httpsPort, std::string& error);
    int httpPort() const;
    int httpsPort() const;
    /// Stop accepting and close every connection.
    void stop();

    // Used by the sessions.
    struct Shared;
    struct Listener;

  private:
    std::shared_ptr<Shared> shared_;
    std::unique_ptr<Listener> http_;
    std::unique_ptr<Listener> https_;
};

}  // namespace mivo::server
