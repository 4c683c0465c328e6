#pragma once
// ServerProcess: a real `mivo-server` on free loopback ports with its data in
// a folder of the test's, started and ended by the test.

#include <memory>
#include <string>
#include <vector>

#include "Process.h"

namespace e2e {

/// How the server's players log in: by uid alone, as the built-in players of
/// most tests do, or with their device keys (the binary's own default).
enum class Login { Open, Keys };

class ServerProcess {
  public:
    /// Starts the server with its database in `dir`/server and its log in
    /// `dir`/server.log; `extra` options are added. started() tells.
    ServerProcess(const std::string& binary, const std::string& dir,
                  const std::vector<std::string>& extra = {}, Login login = Login::Open);
    ~ServerProcess();
    ServerProcess(const ServerProcess&) = delete;
    ServerProcess& operator=(const ServerProcess&) = delete;

    bool started() const { return gamePort_ > 0; }
    int gamePort() const { return gamePort_; }
    int httpsPort() const { return httpsPort_; }
    /// SIGTERM and a bounded wait (the database closes cleanly).
    void stop();
    /// SIGKILL and a bounded wait: the server goes as in a crash.
    void kill();

  private:
    void end(int signal);

    std::unique_ptr<Process> process_;
    int gamePort_ = 0;
    int httpsPort_ = 0;
};

}  // namespace e2e
