#pragma once
// The server's web side: head pictures over HTTP ("/head/<uid>.png") and the
// follow API over HTTPS, both on one event loop of their own thread (see
// WebServer for the limits that keep slow clients from starving others).
// start() and stop() are called from the thread that owns the server.

#include <functional>
#include <memory>
#include <string>

#include "server/net/Asio.h"

namespace mivo::server {

class Logger;
class Store;
struct ServerOptions;

class HttpService {
  public:
    HttpService(Store& store, Logger& log, const ServerOptions& options);
    ~HttpService();
    HttpService(const HttpService&) = delete;
    HttpService& operator=(const HttpService&) = delete;

    /// Where the WebSocket door's connections go: the socket's descriptor
    /// (released from the web side's loop), its protocol and the bytes
    /// received after the upgrade. Called on the web side's thread; set
    /// before start(). Without a door, upgrade requests are answered 400.
    using WebSocketDoor = std::function<void(asio::ip::tcp::socket::native_handle_type socket,
                                             asio::ip::tcp protocol, std::string received)>;
    void setWebSocketDoor(WebSocketDoor door);

    /// Make the certificate if needed, bind both ports and start serving.
    bool start(std::string& error);
    void stop();

    int httpPort() const;
    int httpsPort() const;

  private:
    struct Impl;
    std::unique_ptr<Impl> impl_;
};

}  // namespace mivo::server
