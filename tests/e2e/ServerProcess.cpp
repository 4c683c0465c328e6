/*
 * Starts the server binary as a child process and learns from its output where it listens. It
 * passes 0 for the ports and parses the real ones from the "listening " line; if that line is late
 * or malformed, the ports stay 0 and started() is false. Both ways of ending it share end(), which
 * does nothing once the process is gone.
 */
#include "ServerProcess.h"

#include <csignal>
#include <cstdio>

namespace e2e {

using namespace std::chrono_literals;

ServerProcess::ServerProcess(const std::string& binary, const std::string& dir,
                             const std::vector<std::string>& extra, Login login) {
    std::vector<std::string> argv = {binary, "--port", "0", "--http-port", "0", "--https-port", "0",
                                     "--data-dir", dir + "/server", "--random-seed", "7",
                                     // The built-in players invite again at
                                     // once after a refusal, far above a person's
                                     // pace.
                                     "--invites-per-minute", "0", "--refusal-cooldown", "0"};
    if (login == Login::Open) {
        argv.insert(argv.end(), {"--login", "open"});
    }
    argv.insert(argv.end(), extra.begin(), extra.end());
    process_ = std::make_unique<Process>(argv, dir + "/server.log");
    std::vector<std::string> seen;
    std::optional<std::string> line = process_->readUntil("listening ", 10s, seen);
    int game = 0;
    int http = 0;
    int https = 0;
    // All three numbers must parse, though only two are kept.
    if (line && std::sscanf(line->c_str(), "listening game=%d http=%d https=%d", &game, &http,
                            &https) == 3) {
        gamePort_ = game;
        httpsPort_ = https;
    }
}

ServerProcess::~ServerProcess() {
    stop();
}

void ServerProcess::stop() {
    end(SIGTERM);
}

void ServerProcess::kill() {
    end(SIGKILL);
}

void ServerProcess::end(int signal) {
    if (process_) {
        process_->signal(signal);
        std::vector<std::string> rest;
        process_->wait(10s, rest);
        // A child that outlasts the 10 s wait is killed here, as its Process is destroyed.
        process_.reset();
    }
}

}  // namespace e2e
