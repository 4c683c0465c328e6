#pragma once
// The whole mivo-server: database, game protocol, HTTP and HTTPS, and a clean
// stop on request or on SIGINT/SIGTERM. start() and run() are called by the
// owning thread; requestStop() may be called from any thread.

#include <atomic>
#include <memory>
#include <string>

#include "server/core/Logger.h"
#include "server/core/Options.h"

namespace mivo::server {

struct ListeningPorts {
    int game = 0;
    int http = 0;
    int https = 0;
};

class Server {
  public:
    explicit Server(ServerOptions options);
    ~Server();
    Server(const Server&) = delete;
    Server& operator=(const Server&) = delete;

    /// Open the database (seeding a new one), make the certificate if needed
    /// and bind every port. False with `error` set when any of it fails.
    bool start(std::string& error);
    /// Serve until requestStop() or, when `handleSignals`, SIGINT/SIGTERM.
    void run(bool handleSignals);
    void requestStop();

    ListeningPorts ports() const { return ports_; }
    Logger& logger() { return log_; }

  private:
    /// Connect to the broker and take part in one owner per account.
    bool joinCluster(std::string& error);
    struct Impl;
    ServerOptions options_;
    Logger log_;
    ListeningPorts ports_;
    std::unique_ptr<Impl> impl_;
};

/// The one line printed on standard output once every port is bound.
std::string listeningLine(const ListeningPorts& ports);

}  // namespace mivo::server
