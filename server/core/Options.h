// The server's settings and their command-line form. docs/server.md lists
// every option; the defaults here are the documented ones.
#pragma once

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>

namespace mivo::server {

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    int gamePort = 59422;   // 0 picks a free port
    int httpPort = 59480;   // head pictures
    int httpsPort = 59481;  // follow API
    std::string dataDir = "mivo-data";
    std::string dbPath;            // empty: <dataDir>/mivo.db; ":memory:" keeps nothing
    std::string certPath;          // empty: <dataDir>/server-cert.pem (made on first start)
    std::string keyPath;           // empty: <dataDir>/server-key.pem
    std::string publicHost;        // host in head picture addresses; empty: the bind address
    std::string seed = "default";  // "default", "none" or a seed file, applied to a new db
    int botPool = 24;              // simulated players made on first start
    // The colour emoji font the head pictures' animal faces come from.
    std::string emojiFont = "/usr/share/fonts/truetype/noto/NotoColorEmoji.ttf";

    double heartbeatTimeoutSeconds = 15.0;
    double roomTimeoutSeconds = 60.0;
    double inviteTimeoutSeconds = 15.0;

    std::size_t maxWriteQueueBytes = 256 * 1024;
    int maxConnections = 10000;
    int shareNubi = 20;       // most Nubi one share earns
    int dailyShareNubi = 60;  // most Nubi shares earn per account and day

    std::optional<uint64_t> randomSeed;  // fixed seed for reproducible runs

    /// The follow API's signing prefix. A secret: read from the environment
    /// or a file, never from the command line, never logged. Empty: the
    /// follow API refuses every token.
    std::string followSecret;

    bool quiet = false;  // no log lines on standard error (tests)

    std::string resolvedDbPath() const;
    std::string resolvedCertPath() const;
    std::string resolvedKeyPath() const;
};

enum class ParseOutcome { Run, Help, Error };

/// Fill `options` from the command line and the environment variable
/// MIVO_FOLLOW_SECRET (a --follow-secret-file wins over it). On Error,
/// `error` says what was wrong.
ParseOutcome parseOptions(int argc, char** argv, ServerOptions& options, std::string& error);

/// The --help text.
std::string optionsHelp();

}  // namespace mivo::server
