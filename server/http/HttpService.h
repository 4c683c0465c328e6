#pragma once
// The server's web side: head pictures over HTTP ("/head/<uid>.png") and the
// follow API over HTTPS, both on one event loop of their own thread (see
// WebServer for the limits that keep slow clients from starving others).
// start() and stop() are called from the thread that owns the server.

#include <memory>
#include <string>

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
