#pragma once
// Test fixtures around a real server: in this process on its own thread
// (InProcessServer) or as the mivo-server program (ServerProcess). Both bind
// free loopback ports.

#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include <sys/types.h>

#include "server/app/Server.h"

namespace mivo::servertest {

/// A fresh directory under /tmp, removed with everything in it at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

/// Options for tests: free ports, a throw-away data directory, quiet, a
/// memory database, fixed random seed.
mivo::server::ServerOptions testOptions(const std::string& dataDir);

class InProcessServer {
  public:
    explicit InProcessServer(mivo::server::ServerOptions options);
    ~InProcessServer();

    bool ok() const { return started_; }
    const std::string& error() const { return error_; }
    mivo::server::ListeningPorts ports() const { return server_->ports(); }
    int gamePort() const { return server_->ports().game; }

    /// Log lines so far that contain `text`.
    std::vector<std::string> logLines(const std::string& text) const;
    /// Wait (polling briefly) until at least `count` lines contain `text`.
    bool waitForLog(const std::string& text, std::size_t count = 1, int timeoutMs = 2000) const;

    void stop();

  private:
    std::unique_ptr<mivo::server::Server> server_;
    std::thread thread_;
    bool started_ = false;
    std::string error_;
    mutable std::mutex logMutex_;
    std::vector<std::string> log_;
};

/// The mivo-server program, started with the given arguments plus free
/// ports; its log goes to a file in the data directory.
class ServerProcess {
  public:
    ServerProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs,
                  const std::vector<std::string>& environment = {});
    ~ServerProcess();

    bool ok() const { return ports_.game != 0; }
    mivo::server::ListeningPorts ports() const { return ports_; }
    pid_t pid() const { return pid_; }

    /// Send `signal` and wait for the exit; the exit status (or 128 + the
    /// signal that ended it), or -1 when it did not end within 5 s.
    int stopWith(int signal);
    std::string logText() const;

  private:
    pid_t pid_ = -1;
    mivo::server::ListeningPorts ports_;
    std::string logPath_;
};

}  // namespace mivo::servertest
