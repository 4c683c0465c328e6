#pragma once
// The server's settings and their command-line form. docs/server.md lists
// every option; the defaults here are the documented ones.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace mivo::server {

/// Who a connection may speak for: `Open`, the uid it names (a host app has
/// vouched for it); `Keys`, only an account whose device key it has proven.
enum class LoginMode { Keys, Open };

struct ServerOptions {
    std::string bindAddress = "127.0.0.1";
    int gamePort = 59422;          // 0 picks a free port
    int httpPort = 59480;          // head pictures
    int httpsPort = 59481;         // follow API
    std::string dataDir;           // empty: defaultDataDir() of the environment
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
    // Invitations: at most this many delivered from one player within a
    // minute, and after the friend refuses one, no further invitation to
    // that friend for this long. 0 switches either off.
    int invitesPerMinute = 20;
    double refusalCooldownSeconds = 10.0;

    std::size_t maxWriteQueueBytes = 256 * 1024;
    int maxConnections = 10000;
    int shareNubi = 20;       // most Nubi one share earns
    int dailyShareNubi = 60;  // most Nubi shares earn per account and day

    // Rewards: a random-match result pays only this long after the opponent
    // was given or the last result was paid; a friend fight credits one clear
    // per player at most this often (later clears wait). 0 switches either off.
    double minMatchSeconds = 10.0;
    int minClearMs = 250;

    // Connections that have not logged in: closed after the login time-out,
    // at most this many open at once from one address.
    double loginTimeoutSeconds = 10.0;
    int maxPendingPerAddress = 16;
    // New accounts: at most this many per address within the window (0: no
    // limit). Offline accounts beyond the cache size leave memory.
    int newAccountsPerAddress = 20;
    double newAccountsWindowSeconds = 600.0;
    int accountCache = 10000;
    // A PostgreSQL database: the longest a new connection and one statement
    // (or group commit) may take before the work is refused.
    double dbConnectTimeoutSeconds = 5.0;
    double dbStatementTimeoutSeconds = 5.0;

    // Device keys (docs/accounts.md). The server addresses a proof may name;
    // empty: the loopback names and the public host on the bound ports.
    LoginMode login = LoginMode::Keys;
    std::vector<std::string> loginAddresses;
    double linkCodeTimeoutSeconds = 600.0;
    // Failed proofs (and wrong link codes) within the window, per address and
    // per address and account; never per account alone, or anyone could lock
    // a player out. Wrong friend codes likewise per account and per address.
    int proofFailuresPerAddress = 30;
    int proofFailuresPerAccount = 5;
    double proofFailureWindowSeconds = 600.0;
    int friendGuessesPerAccount = 10;
    int friendGuessesPerAddress = 30;
    double friendGuessWindowSeconds = 600.0;

    // The web side: the whole request head must arrive within the head
    // time-out, an idle keep-alive connection closes after the idle time-out;
    // connections per address and in all are bounded.
    double httpHeadTimeoutSeconds = 10.0;
    double httpIdleTimeoutSeconds = 5.0;
    int httpMaxPerAddress = 16;
    int httpMaxConnections = 1024;
    std::string webRoot;                 // the page's files, served on the HTTP port; empty: none
    int webSocketMaxFrameBytes = 65536;  // the WebSocket door's largest client message
    // The WebSocket door: open with --web-door (which --web-root implies),
    // for upgrades from the page's own origin, from these origins, or from
    // the origin a reverse proxy at one of the forwarding addresses names.
    bool webDoor = false;
    std::vector<std::string> webOrigins;
    std::vector<std::string> forwardedFrom;
    // Balancers (HAProxy's send-proxy-v2) whose connections start with a
    // PROXY protocol v2 header naming the client, on all three ports.
    std::vector<std::string> proxyProtocolFrom;
    /// --web-door, or --web-root given.
    bool webDoorOpen() const { return webDoor || !webRoot.empty(); }

    // Log lines of one kind (one format) per second; the rest are counted and
    // reported in one line. 0: no limit.
    int logLinesPerSecond = 50;

    std::optional<uint64_t> randomSeed;  // fixed seed for reproducible runs

    /// The follow API's signing prefix. A secret: read from the environment
    /// or a file, never from the command line, never logged. Empty: the
    /// follow API refuses every token.
    std::string followSecret;

    // Several processes: the broker they share (nats://host:port; empty: a
    // lone process) and this process's name among them (empty: host and
    // process id).
    std::string brokerUrl;
    std::string processName;

    bool quiet = false;  // no log lines on standard error (tests)

    /// --make-link-code: print a link code for this account and exit, with
    /// nothing opened but the database. 0: run the server.
    int32_t makeLinkCodeFor = 0;

    /// dataDir, or the default one; empty when there is none (no HOME).
    std::string resolvedDataDir() const;
    std::string resolvedDbPath() const;
    std::string resolvedCertPath() const;
    std::string resolvedKeyPath() const;
};

/// The data folder when none is given, after the XDG base directories:
/// `xdgDataHome`/mivo-server when it is an absolute path (a relative or empty
/// one is ignored), else `home`/.local/share/mivo-server; empty without
/// either. Never the folder the server was started in, so a checkout does
/// not collect a database and a private key.
std::string defaultDataDir(const char* xdgDataHome, const char* home);

enum class ParseOutcome { Run, Help, Error };

/// Fill `options` from the command line and the environment variable
/// MIVO_FOLLOW_SECRET (a --follow-secret-file wins over it). On Error,
/// `error` says what was wrong.
ParseOutcome parseOptions(int argc, char** argv, ServerOptions& options, std::string& error);

/// The --help text.
std::string optionsHelp();

}  // namespace mivo::server
