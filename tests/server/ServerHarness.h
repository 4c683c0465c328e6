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

/// The PostgreSQL server the tests run against, as "postgres://…/" ready for
/// a database name; empty when they run against SQLite. Set by the test
/// scripts through MIVO_TEST_POSTGRES_FILE, the file holding that address.
const std::string& testPostgres();

/// The database a server with data directory `dataDir` uses: in PostgreSQL
/// mode one database per directory, else the SQLite file in it.
std::string databaseFor(const std::string& dataDir);

/// Run `sql` on the database of `dataDir` from outside the server: the
/// SQLite or the PostgreSQL text, whichever store the tests use. False when
/// it fails.
bool runSql(const std::string& dataDir, const std::string& sqlite, const std::string& postgres);

/// The store's own soundness check of the database in `dataDir` ("ok").
std::string integrityOf(const std::string& dataDir);

/// A fresh directory under /tmp, removed with everything in it at the end;
/// in PostgreSQL mode also a fresh database, dropped at the end.
class TempDir {
  public:
    TempDir();
    ~TempDir();
    const std::string& path() const { return path_; }

  private:
    std::string path_;
};

/// Options for tests: free ports, a throw-away data directory, quiet, a
/// memory database (in PostgreSQL mode the directory's own), fixed random
/// seed.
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
    /// `descriptorLimit`: when not 0, the process may hold at most this many
    /// descriptors (soft and hard limit).
    ServerProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs,
                  const std::vector<std::string>& environment = {}, int descriptorLimit = 0);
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
