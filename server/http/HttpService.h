#pragma once
// The server's web side: what each request gets. Over HTTP: head pictures
// ("/head/<uid>.png"), the browser game's page and files (--web-root) and its
// WebSocket door (--web-door); over HTTPS: the follow API. The transport
// (WebServer) runs both ports on one event loop of its own thread, so slow
// clients and file reads never hold up the game. start() and stop() are
// called from the thread that owns the server.

#include <functional>
#include <memory>
#include <string>

#include "server/net/Asio.h"
#include "server/net/WebSocketUpgrade.h"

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

    /// Where the WebSocket door's connections go, with their sockets moved
    /// onto `gameLoop`. Called on the web side's thread; set before start().
    /// Without a door, upgrade requests are answered 400.
    using WebSocketDoor = std::function<void(WebSocketUpgrade upgrade)>;
    void setWebSocketDoor(asio::io_context& gameLoop, WebSocketDoor door);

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
