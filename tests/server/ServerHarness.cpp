#include "ServerHarness.h"

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

namespace mivo::servertest {

TempDir::TempDir() {
    char pattern[] = "/tmp/mivo-server-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
}

TempDir::~TempDir() {
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

mivo::server::ServerOptions testOptions(const std::string& dataDir) {
    mivo::server::ServerOptions options;
    options.gamePort = 0;
    options.httpPort = 0;
    options.httpsPort = 0;
    options.dataDir = dataDir;
    options.dbPath = ":memory:";
    options.quiet = true;
    options.randomSeed = 12345;
    // The tests play faster than people and count log lines exactly; the
    // tests of these limits set them.
    options.minMatchSeconds = 0;
    options.minClearMs = 0;
    options.logLinesPerSecond = 0;
    options.newAccountsPerAddress = 0;
    options.maxPendingPerAddress = 100000;
    return options;
}

InProcessServer::InProcessServer(mivo::server::ServerOptions options)
    : server_(std::make_unique<mivo::server::Server>(std::move(options))) {
    server_->logger().setSink([this](std::string_view line) {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.emplace_back(line);
    });
    started_ = server_->start(error_);
    if (started_) {
        thread_ = std::thread([this] { server_->run(false); });
    }
}

InProcessServer::~InProcessServer() {
    stop();
}

void InProcessServer::stop() {
    if (thread_.joinable()) {
        server_->requestStop();
        thread_.join();
    }
}

std::vector<std::string> InProcessServer::logLines(const std::string& text) const {
    std::lock_guard<std::mutex> lock(logMutex_);
    std::vector<std::string> found;
    for (const std::string& line : log_) {
        if (line.find(text) != std::string::npos) {
            found.push_back(line);
        }
    }
    return found;
}

bool InProcessServer::waitForLog(const std::string& text, std::size_t count, int timeoutMs) const {
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
    while (std::chrono::steady_clock::now() < deadline) {
        if (logLines(text).size() >= count) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return logLines(text).size() >= count;
}

ServerProcess::ServerProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs,
                             const std::vector<std::string>& environment)
    : logPath_(dataDir + "/server.log") {
    int out[2];
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> args = {
        MIVO_SERVER_EXE, "--port", "0", "--http-port", "0", "--https-port", "0", "--data-dir",
        dataDir, "--random-seed", "777",
        // many fast clients from one address
        "--min-match-seconds", "0", "--min-clear-ms", "0", "--new-accounts-per-address", "0",
        "--max-pending-per-address", "100000"};
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        const int logFd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(logFd, STDERR_FILENO);
        for (const std::string& e : environment) {
            ::putenv(const_cast<char*>(e.c_str()));
        }
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(out[1]);
    // Read the one "listening" line, with a time-out.
    std::string line;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (line.find('\n') == std::string::npos && std::chrono::steady_clock::now() < deadline) {
        pollfd p{out[0], POLLIN, 0};
        if (::poll(&p, 1, 100) <= 0) {
            continue;
        }
        char c[256];
        const ssize_t n = ::read(out[0], c, sizeof c);
        if (n <= 0) {
            break;
        }
        line.append(c, static_cast<std::size_t>(n));
    }
    ::close(out[0]);
    std::sscanf(line.c_str(), "listening game=%d http=%d https=%d", &ports_.game, &ports_.http,
                &ports_.https);
}

ServerProcess::~ServerProcess() {
    if (pid_ > 0) {
        stopWith(SIGKILL);
    }
}

int ServerProcess::stopWith(int signal) {
    if (pid_ <= 0) {
        return -1;
    }
    ::kill(pid_, signal);
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            pid_ = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            return 128 + WTERMSIG(status);
        }
        ::usleep(10000);
    }
    return -1;
}

std::string ServerProcess::logText() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace mivo::servertest
