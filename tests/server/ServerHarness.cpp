/*
 * Starts a real server for tests, on a thread of this process or as a forked child, and supplies
 * the directory, database and options it runs with. The address from testPostgres() chooses
 * between SQLite and PostgreSQL throughout, and the data directory's path ties a TempDir, its
 * database and a server together. A TempDir must be made before the server that uses its path and
 * outlive it, because its destructor drops the database and deletes the files. Both kinds of
 * server take port 0, so tests read the real ports back once the start has succeeded.
 */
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
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <libpq-fe.h>
#include <sqlite3.h>

#include "server/core/Logger.h"
#include "server/store/Store.h"

namespace mivo::servertest {
namespace {

// The last path component is the name: "/tmp/mivo-server-test-Ab12Cd" gives
// "mivo-server-test-Ab12Cd". Its hyphens are why the SQL in TempDir puts the name in double
// quotes.
std::string databaseName(const std::string& dataDir) {
    return std::filesystem::path(dataDir).filename().string();
}

/// Run one administrative statement on the PostgreSQL server's own
/// database; false (with a line on stderr) when it fails.
bool administer(const std::string& sql) {
    PGconn* db = PQconnectdb((testPostgres() + "postgres").c_str());
    bool ok = PQstatus(db) == CONNECTION_OK;
    if (ok) {
        PGresult* result = PQexec(db, sql.c_str());
        // Only a statement that returns no rows counts as done; a SELECT would end in
        // PGRES_TUPLES_OK and be reported as failed.
        ok = PQresultStatus(result) == PGRES_COMMAND_OK;
        PQclear(result);
    }
    if (!ok) {
        // Must come before PQfinish, which frees the connection that owns the message. libpq ends
        // the message with a newline, so the format has none.
        std::fprintf(stderr, "test database: %s failed: %s", sql.c_str(), PQerrorMessage(db));
    }
    PQfinish(db);
    return ok;
}

}  // namespace

const std::string& testPostgres() {
    // The lambda runs once, at the first call; changing the variable or the file later in the
    // process has no effect.
    static const std::string address = [] {
        const char* file = std::getenv("MIVO_TEST_POSTGRES_FILE");
        if (file == nullptr || *file == '\0') {
            return std::string();
        }
        std::ifstream in(file);
        std::string line;
        std::getline(in, line);
        if (line.empty()) {
            // A variable that names a missing or empty file stops the run here. Returning an empty
            // address would quietly run the tests on SQLite instead.
            std::fprintf(stderr, "MIVO_TEST_POSTGRES_FILE %s holds no address\n", file);
            std::abort();
        }
        return line;
    }();
    return address;
}

std::string databaseFor(const std::string& dataDir) {
    return testPostgres().empty() ? dataDir + "/mivo.db" : testPostgres() + databaseName(dataDir);
}

bool runSql(const std::string& dataDir, const std::string& sqlite, const std::string& postgres) {
    if (testPostgres().empty()) {
        sqlite3* db = nullptr;
        // Without SQLITE_OPEN_CREATE a missing file is a failure, not a new empty database.
        const bool ok = sqlite3_open_v2(databaseFor(dataDir).c_str(), &db, SQLITE_OPEN_READWRITE,
                                        nullptr) == SQLITE_OK &&
                        sqlite3_exec(db, sqlite.c_str(), nullptr, nullptr, nullptr) == SQLITE_OK;
        sqlite3_close(db);
        return ok;
    }
    PGconn* db = PQconnectdb(databaseFor(dataDir).c_str());
    // A failed connection needs no check of its own, since the status is then not PGRES_COMMAND_OK
    // and PQclear accepts null. With several statements in the text, the status is that of the
    // last one run.
    PGresult* result = PQexec(db, postgres.c_str());
    const bool ok = PQresultStatus(result) == PGRES_COMMAND_OK;
    PQclear(result);
    PQfinish(db);
    return ok;
}

std::string integrityOf(const std::string& dataDir) {
    if (testPostgres().empty() && !std::filesystem::exists(dataDir + "/mivo.db")) {
        return "no database";
    }
    mivo::server::Logger log(true);
    std::string error;
    auto store = mivo::server::Store::open(databaseFor(dataDir), log, error);
    return store ? store->integrityCheck() : error;
}

TempDir::TempDir() {
    // mkdtemp replaces the X's in place, so this must be a writable array and not a pointer to a
    // literal.
    char pattern[] = "/tmp/mivo-server-test-XXXXXX";
    const char* made = ::mkdtemp(pattern);
    path_ = made != nullptr ? made : "/tmp";
    if (!testPostgres().empty() && !administer("CREATE DATABASE \"" + databaseName(path_) + "\"")) {
        std::abort();  // every test would fail in a confusing way
    }
}

TempDir::~TempDir() {
    if (!testPostgres().empty()) {
        // FORCE ends sessions still connected to the database, which would otherwise make the drop
        // fail.
        administer("DROP DATABASE IF EXISTS \"" + databaseName(path_) + "\" WITH (FORCE)");
    }
    std::error_code ignored;
    std::filesystem::remove_all(path_, ignored);
}

mivo::server::ServerOptions testOptions(const std::string& dataDir) {
    mivo::server::ServerOptions options;
    options.gamePort = 0;
    options.httpPort = 0;
    options.httpsPort = 0;
    options.dataDir = dataDir;
    // In SQLite mode this database lives in memory, out of reach of runSql() and integrityOf(),
    // which open the file. A test that needs them sets dbPath to databaseFor(dataDir).
    options.dbPath = testPostgres().empty() ? ":memory:" : databaseFor(dataDir);
    options.quiet = true;
    options.randomSeed = 12345;
    // The tests play faster than people and count log lines exactly; the
    // tests of these limits set them.
    options.minMatchSeconds = 0;
    options.minClearMs = 0;
    options.logLinesPerSecond = 0;
    options.newAccountsPerAddress = 0;
    options.maxPendingPerAddress = 100000;
    // The uid alone logs in, as the phone's host app vouches; the tests of
    // device keys ask for them.
    options.login = mivo::server::LoginMode::Open;
    options.invitesPerMinute = 0;
    options.refusalCooldownSeconds = 0;
    return options;
}

InProcessServer::InProcessServer(mivo::server::ServerOptions options)
    : server_(std::make_unique<mivo::server::Server>(std::move(options))) {
    // Set before start() so that lines logged during the start are kept too. The lock is needed
    // because run() works on another thread while tests read log_.
    server_->logger().setSink([this](std::string_view line) {
        std::lock_guard<std::mutex> lock(logMutex_);
        log_.emplace_back(line);
    });
    // start() runs on the caller's thread, so ok() and error() are settled when the constructor
    // returns; only run() moves to the new thread.
    started_ = server_->start(error_);
    if (started_) {
        thread_ = std::thread([this] { server_->run(false); });
    }
}

InProcessServer::~InProcessServer() {
    stop();
}

void InProcessServer::stop() {
    // False when the start failed and after an earlier stop(), so the destructor can call this
    // again without harm.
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
    // One last look catches a line that came during the final sleep, and gives a time-out of 0 a
    // single check.
    return logLines(text).size() >= count;
}

ServerProcess::ServerProcess(const std::string& dataDir, const std::vector<std::string>& extraArgs,
                             const std::vector<std::string>& environment, int descriptorLimit)
    : logPath_(dataDir + "/server.log") {
    int out[2];
    // O_CLOEXEC closes both original ends in the child at execv; the copy that dup2 puts on stdout
    // does not inherit the flag and stays open.
    if (::pipe2(out, O_CLOEXEC) != 0) {
        return;
    }
    std::vector<std::string> args = {
        MIVO_SERVER_EXE, "--port", "0", "--http-port", "0", "--https-port", "0", "--data-dir",
        dataDir, "--random-seed", "777",
        // many fast clients from one address
        "--min-match-seconds", "0", "--min-clear-ms", "0", "--new-accounts-per-address", "0",
        "--max-pending-per-address", "100000", "--invites-per-minute", "0", "--refusal-cooldown",
        "0", "--login", "open"};
    if (!testPostgres().empty()) {
        args.insert(args.end(), {"--db", databaseFor(dataDir)});
    }
    args.insert(args.end(), extraArgs.begin(), extraArgs.end());
    pid_ = ::fork();
    if (pid_ == 0) {
        ::dup2(out[1], STDOUT_FILENO);
        // Appending keeps the log of an earlier server on the same directory across a restart.
        const int logFd = ::open(logPath_.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
        ::dup2(logFd, STDERR_FILENO);
        if (descriptorLimit > 0) {
            const rlimit limit{static_cast<rlim_t>(descriptorLimit),
                               static_cast<rlim_t>(descriptorLimit)};
            ::setrlimit(RLIMIT_NOFILE, &limit);
        }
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
    // The parent's write end is closed by now; were it open, a child that died before printing
    // would not show as end of file and the wait would last the full ten seconds.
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
    // 500 rounds of 10 ms make the 5 s.
    for (int i = 0; i < 500; ++i) {
        int status = 0;
        if (::waitpid(pid_, &status, WNOHANG) == pid_) {
            // Once reaped, the number may be given to another process, so it is forgotten and a
            // later call cannot signal a stranger.
            pid_ = -1;
            if (WIFEXITED(status)) {
                return WEXITSTATUS(status);
            }
            // A process ended by SIGKILL, signal 9, gives 137, as in a shell.
            return 128 + WTERMSIG(status);
        }
        ::usleep(10000);
    }
    // pid_ is kept here, so the destructor still kills a process that ignored the signal.
    return -1;
}

std::string ServerProcess::logText() const {
    std::ifstream in(logPath_);
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

}  // namespace mivo::servertest
