/*
 * Turns the command line into a ServerOptions. parseOptions takes the secret from the environment
 * first, then walks the arguments and hands a value to the setter that a table holds under the
 * option's name. A setter checks the text and either stores it or returns false with the field
 * untouched, which ends the parse with an error. Plain flags, help and the secret file are dealt
 * with in the loop before the table is asked. The resolved paths are worked out on request from
 * the fields as they then stand, so the order of --data-dir and --db does not matter.
 */
#include "server/core/Options.h"

#include <cerrno>
#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <map>
#include <sstream>

namespace mivo::server {
namespace {

// Takes the whole text as a decimal number from `low` to `high`, both included. `out` is written
// on success alone, so a refused value leaves the caller's variable as it was.
bool parseInt(const std::string& text, long long low, long long high, long long& out) {
    // strtoll reads an empty text as 0 with `end` at the terminator, which a range that starts at
    // 0, such as the one for --port, would accept.
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    // strtoll sets errno on overflow but does not clear it on success, so a value left by an
    // earlier call would make a good number look out of range.
    errno = 0;
    const long long value = std::strtoll(text.c_str(), &end, 10);
    // A stop before the terminator means trailing text: "80x" stops at the "x". Text without
    // digits leaves `end` at its start and is refused by the same test.
    if (errno != 0 || *end != '\0' || value < low || value > high) {
        return false;
    }
    out = value;
    return true;
}

// Fractions are allowed, so "0.5" is half a second. Zero is refused and the upper bound is one
// day, 86400 seconds.
bool parseSeconds(const std::string& text, double& out) {
    if (text.empty()) {
        return false;
    }
    char* end = nullptr;
    const double value = std::strtod(text.c_str(), &end);
    // strtod also accepts "inf" and "nan", and returns infinity for "1e999". NaN would slip
    // through both range tests, because comparisons with it are false, so isfinite has to be asked
    // as well.
    if (*end != '\0' || !std::isfinite(value) || value <= 0.0 || value > 86400.0) {
        return false;
    }
    out = value;
    return true;
}

// For settings where zero means "off" rather than a very short time.
bool parseSecondsOrZero(const std::string& text, double& out) {
    // Just the exact text "0" counts as zero; "0.0" goes on to parseSeconds and is refused there.
    if (text == "0") {
        out = 0.0;
        return true;
    }
    return parseSeconds(text, out);
}

// When the file cannot be opened, `secret` keeps its former value and `error` names the path. An
// empty file succeeds and gives an empty secret.
bool readSecretFile(const std::string& path, std::string& secret, std::string& error) {
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        error = "cannot read the follow secret file " + path;
        return false;
    }
    std::ostringstream content;
    content << in.rdbuf();
    secret = content.str();
    // Text editors commonly end a file with a line break, which would otherwise become part of the
    // signing prefix. Spaces and inner line breaks stay: "ab \r\n" gives "ab " with its space.
    while (!secret.empty() && (secret.back() == '\n' || secret.back() == '\r')) {
        secret.pop_back();
    }
    return true;
}

/// "host:port" or "[v6]:port" with a port of 1 to 65535: the form a client
/// signs (docs/accounts.md).
bool validHostPort(const std::string& text) {
    // The last colon splits off the port, because an IPv6 host has colons of its own: "[::1]:443"
    // gives "[::1]" and "443". A colon at the start means an empty host; refusing it here also
    // keeps front() and back() below defined.
    const auto colon = text.rfind(':');
    if (colon == std::string::npos || colon == 0) {
        return false;
    }
    const std::string host = text.substr(0, colon);
    // A host with colons must stand in brackets. A bare "::1" splits into ":" and "1", and without
    // this test its last group would pass for port 1.
    if (host.find(':') != std::string::npos && (host.front() != '[' || host.back() != ']')) {
        return false;
    }
    // The number itself is dropped; parseInt is called for its range check, and the caller keeps
    // the text as given.
    long long port = 0;
    return parseInt(text.substr(colon + 1), 1, 65535, port);
}

using Setter = std::function<bool(const std::string&, ServerOptions&)>;

// The field is a pointer to member, so one setter works on whichever ServerOptions it is handed.
// The lambda captures field and bounds by value because it outlives this call in the table.
Setter intSetter(int ServerOptions::*field, long long low, long long high) {
    return [=](const std::string& text, ServerOptions& o) {
        long long value = 0;
        if (!parseInt(text, low, high, value)) {
            return false;
        }
        // The cast loses nothing as long as the bounds in the table fit an int; the largest one
        // there is 100000000.
        o.*field = static_cast<int>(value);
        return true;
    };
}

// parseSeconds writes straight into the field, which is fine because it does so after its checks
// have passed.
Setter secondsSetter(double ServerOptions::*field) {
    return [=](const std::string& text, ServerOptions& o) { return parseSeconds(text, o.*field); };
}

Setter secondsOrZeroSetter(double ServerOptions::*field) {
    return [=](const std::string& text, ServerOptions& o) {
        return parseSecondsOrZero(text, o.*field);
    };
}

// Adds to the list instead of replacing it, which is what makes an option repeatable. Entries keep
// the order of the command line, and duplicates are kept too.
Setter listSetter(std::vector<std::string> ServerOptions::*field) {
    return [=](const std::string& text, ServerOptions& o) {
        if (text.empty()) {
            return false;
        }
        (o.*field).push_back(text);
        return true;
    };
}

// When an option is given twice, the later text wins. An empty text is refused, as in "--db=",
// because an empty field stands for "not given" in several of these options.
Setter textSetter(std::string ServerOptions::*field) {
    return [=](const std::string& text, ServerOptions& o) {
        if (text.empty()) {
            return false;
        }
        o.*field = text;
        return true;
    };
}

// Built on the first call and shared from then on. The keys carry their dashes, and an entry here
// is all the parser needs to accept a new option that takes a value; its help text is separate.
const std::map<std::string, Setter>& setters() {
    static const std::map<std::string, Setter> table = {
        {"--bind", textSetter(&ServerOptions::bindAddress)},
        {"--port", intSetter(&ServerOptions::gamePort, 0, 65535)},
        {"--http-port", intSetter(&ServerOptions::httpPort, 0, 65535)},
        {"--https-port", intSetter(&ServerOptions::httpsPort, 0, 65535)},
        {"--data-dir", textSetter(&ServerOptions::dataDir)},
        {"--db", textSetter(&ServerOptions::dbPath)},
        {"--cert", textSetter(&ServerOptions::certPath)},
        {"--key", textSetter(&ServerOptions::keyPath)},
        {"--public-host", textSetter(&ServerOptions::publicHost)},
        {"--web-root", textSetter(&ServerOptions::webRoot)},
        {"--web-origin", listSetter(&ServerOptions::webOrigins)},
        {"--forwarded-from", listSetter(&ServerOptions::forwardedFrom)},
        {"--proxy-protocol-from", listSetter(&ServerOptions::proxyProtocolFrom)},
        {"--broker", textSetter(&ServerOptions::brokerUrl)},
        {"--process-name", textSetter(&ServerOptions::processName)},
        {"--ws-max-frame", intSetter(&ServerOptions::webSocketMaxFrameBytes, 126, 16777216)},
        {"--seed", textSetter(&ServerOptions::seed)},
        {"--emoji-font", textSetter(&ServerOptions::emojiFont)},
        {"--bot-pool", intSetter(&ServerOptions::botPool, 1, 1000)},
        {"--heartbeat-timeout", secondsSetter(&ServerOptions::heartbeatTimeoutSeconds)},
        {"--room-timeout", secondsSetter(&ServerOptions::roomTimeoutSeconds)},
        {"--invite-timeout", secondsSetter(&ServerOptions::inviteTimeoutSeconds)},
        {"--invites-per-minute", intSetter(&ServerOptions::invitesPerMinute, 0, 1000000)},
        {"--refusal-cooldown", secondsOrZeroSetter(&ServerOptions::refusalCooldownSeconds)},
        {"--max-connections", intSetter(&ServerOptions::maxConnections, 1, 1000000)},
        {"--share-nubi", intSetter(&ServerOptions::shareNubi, 0, 1000000)},
        {"--daily-share-nubi", intSetter(&ServerOptions::dailyShareNubi, 0, 1000000)},
        {"--min-match-seconds", secondsOrZeroSetter(&ServerOptions::minMatchSeconds)},
        {"--min-clear-ms", intSetter(&ServerOptions::minClearMs, 0, 60000)},
        {"--login-timeout", secondsSetter(&ServerOptions::loginTimeoutSeconds)},
        {"--max-pending-per-address", intSetter(&ServerOptions::maxPendingPerAddress, 1, 1000000)},
        {"--new-accounts-per-address",
         intSetter(&ServerOptions::newAccountsPerAddress, 0, 1000000)},
        {"--new-accounts-window", secondsSetter(&ServerOptions::newAccountsWindowSeconds)},
        {"--account-cache", intSetter(&ServerOptions::accountCache, 1, 100000000)},
        {"--login",
         [](const std::string& text, ServerOptions& o) {
             // The spelling must match exactly, so "Keys" is refused and the mode stays as it was.
             if (text != "keys" && text != "open") {
                 return false;
             }
             o.login = text == "keys" ? LoginMode::Keys : LoginMode::Open;
             return true;
         }},
        {"--login-address",
         [](const std::string& text, ServerOptions& o) {
             // Checks the form alone; no name is looked up. Repeating the option adds further
             // addresses.
             if (!validHostPort(text)) {
                 return false;
             }
             o.loginAddresses.push_back(text);
             return true;
         }},
        {"--link-code-timeout", secondsSetter(&ServerOptions::linkCodeTimeoutSeconds)},
        {"--proof-failures-per-address",
         intSetter(&ServerOptions::proofFailuresPerAddress, 1, 1000000)},
        {"--proof-failures-per-account",
         intSetter(&ServerOptions::proofFailuresPerAccount, 1, 1000000)},
        {"--proof-failure-window", secondsSetter(&ServerOptions::proofFailureWindowSeconds)},
        {"--friend-guesses-per-account",
         intSetter(&ServerOptions::friendGuessesPerAccount, 1, 1000000)},
        {"--friend-guesses-per-address",
         intSetter(&ServerOptions::friendGuessesPerAddress, 1, 1000000)},
        {"--friend-guess-window", secondsSetter(&ServerOptions::friendGuessWindowSeconds)},
        {"--db-connect-timeout", secondsSetter(&ServerOptions::dbConnectTimeoutSeconds)},
        {"--db-statement-timeout", secondsSetter(&ServerOptions::dbStatementTimeoutSeconds)},
        {"--http-head-timeout", secondsSetter(&ServerOptions::httpHeadTimeoutSeconds)},
        {"--http-idle-timeout", secondsSetter(&ServerOptions::httpIdleTimeoutSeconds)},
        {"--http-max-per-address", intSetter(&ServerOptions::httpMaxPerAddress, 1, 1000000)},
        {"--http-max-connections", intSetter(&ServerOptions::httpMaxConnections, 1, 1000000)},
        {"--log-rate", intSetter(&ServerOptions::logLinesPerSecond, 0, 1000000)},
        {"--max-write-queue",
         [](const std::string& text, ServerOptions& o) {
             long long value = 0;
             // From 1 KiB to 1 GiB (1073741824 bytes). The field is a size_t, so intSetter, which
             // takes int members, does not fit.
             if (!parseInt(text, 1024, 1LL << 30, value)) {
                 return false;
             }
             o.maxWriteQueueBytes = static_cast<std::size_t>(value);
             return true;
         }},
        {"--make-link-code",
         [](const std::string& text, ServerOptions& o) {
             long long value = 0;
             // Zero is refused because makeLinkCodeFor uses it for "run the server". The upper
             // bound is the largest int32_t, so the cast below keeps the value.
             if (!parseInt(text, 1, 2147483647, value)) {
                 return false;
             }
             o.makeLinkCodeFor = static_cast<int32_t>(value);
             return true;
         }},
        {"--random-seed",
         [](const std::string& text, ServerOptions& o) {
             long long value = 0;
             // Zero is a real seed here: the field is an optional, so "--random-seed 0" differs
             // from no seed given. The upper bound of 2^62 fits a long long.
             if (!parseInt(text, 0, (1LL << 62), value)) {
                 return false;
             }
             o.randomSeed = static_cast<uint64_t>(value);
             return true;
         }},
    };
    return table;
}

}  // namespace

// Takes the two environment values as arguments instead of reading them, so the result depends on
// nothing else. Either may be null.
std::string defaultDataDir(const char* xdgDataHome, const char* home) {
    if (xdgDataHome != nullptr && xdgDataHome[0] == '/') {
        return std::string(xdgDataHome) + "/mivo-server";
    }
    // Reached when XDG_DATA_HOME is unset, empty or relative: with "data" and a home of "/home/u"
    // the result is "/home/u/.local/share/mivo-server".
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share/mivo-server";
    }
    return {};
}

std::string ServerOptions::resolvedDataDir() const {
    if (!dataDir.empty()) {
        return dataDir;
    }
    return defaultDataDir(std::getenv("XDG_DATA_HOME"), std::getenv("HOME"));
}

std::string ServerOptions::resolvedDbPath() const {
    return dbPath.empty() ? resolvedDataDir() + "/mivo.db" : dbPath;
}

// Certificate and key fall back separately, so giving --cert alone still takes the key from the
// data folder.
std::string ServerOptions::resolvedCertPath() const {
    return certPath.empty() ? resolvedDataDir() + "/server-cert.pem" : certPath;
}

std::string ServerOptions::resolvedKeyPath() const {
    return keyPath.empty() ? resolvedDataDir() + "/server-key.pem" : keyPath;
}

// Options are stored as they are read, so after Help or Error `options` may already hold the
// values that came before the stop.
ParseOutcome parseOptions(int argc, char** argv, ServerOptions& options, std::string& error) {
    // Must come before the loop: a --follow-secret-file found there then overwrites the
    // environment's secret.
    if (const char* env = std::getenv("MIVO_FOLLOW_SECRET"); env != nullptr) {
        options.followSecret = env;
    }
    for (int i = 1; i < argc; ++i) {
        std::string name = argv[i];
        // Ends the parse at once, so later arguments go unchecked; a mistake before it is still
        // reported as an error.
        if (name == "--help" || name == "-h") {
            return ParseOutcome::Help;
        }
        // Flags are compared before any "=" is split off, so "--quiet=1" does not match here and
        // ends as an unknown option.
        if (name == "--quiet") {
            options.quiet = true;
            continue;
        }
        if (name == "--web-door") {
            options.webDoor = true;
            continue;
        }
        std::string value;
        bool hasValue = false;
        // Splits at the first "=" so that the value may hold more of them: "--db=a=b" gives "--db"
        // and "a=b".
        if (const auto eq = name.find('='); eq != std::string::npos) {
            value = name.substr(eq + 1);
            name = name.substr(0, eq);
            hasValue = true;
        }
        // `hasValue` tells "--seed=" from "--seed": the first has an empty value for the setter to
        // refuse, the second takes the next argument.
        if (!hasValue) {
            if (i + 1 >= argc) {
                error = "option " + name + " needs a value";
                return ParseOutcome::Error;
            }
            // Moving `i` on keeps the loop from reading the value as an option. The next argument
            // is taken whatever it looks like: "--port -1" hands "-1" to the setter, whose range
            // refuses it.
            value = argv[++i];
        }
        // Kept out of the table because a Setter has no way to return its own message, and a file
        // that cannot be read deserves one other than "bad value".
        if (name == "--follow-secret-file") {
            if (!readSecretFile(value, options.followSecret, error)) {
                return ParseOutcome::Error;
            }
            continue;
        }
        const auto found = setters().find(name);
        if (found == setters().end()) {
            error = "unknown option " + name + " (see --help)";
            return ParseOutcome::Error;
        }
        // The message repeats the value, so an option that took a secret directly would show it
        // here; the secret file's path goes another way.
        if (!found->second(value, options)) {
            error = std::string("bad value for ").append(name).append(": ").append(value);
            return ParseOutcome::Error;
        }
    }
    return ParseOutcome::Run;
}

// The defaults and ranges in this text are typed by hand, so a change to a default in
// ServerOptions or to the table has to be repeated here.
std::string optionsHelp() {
    return R"(usage: mivo-server [options]
  --port N                game protocol port (default 59422; 0 picks a free one)
  --http-port N           head pictures, the page and its door over HTTP (default 59480; 0: free)
  --https-port N          the follow API, heads, the page and its door over HTTPS (default 59481)
  --bind ADDRESS          address to listen on (default 127.0.0.1)
  --public-host HOST      host written into head picture addresses (default: the bind address)
  --data-dir DIR          database, certificate and key live here
                          (default $XDG_DATA_HOME/mivo-server, else ~/.local/share/mivo-server)
  --db PATH|URI           SQLite database (default DIR/mivo.db; :memory: keeps nothing),
                          or a PostgreSQL one: postgres://user@host:port/name
  --cert PATH, --key PATH TLS certificate and key (default DIR/server-cert.pem, DIR/server-key.pem;
                          made, self-signed, when missing)
  --seed default|none|FILE  accounts and friendships put into a new database (default: default)
  --bot-pool N            simulated opponents made in a new database (default 24)
  --emoji-font PATH       colour emoji font for the head pictures' animal faces
                          (default /usr/share/fonts/truetype/noto/NotoColorEmoji.ttf)
  --heartbeat-timeout S   drop a connection silent for S seconds (default 15)
  --room-timeout S        end a fight room without progress for S seconds (default 60)
  --invite-timeout S      forget an unanswered fight invitation after S seconds (default 15)
  --invites-per-minute N  fight invitations one player may send a minute (default 20; 0: no limit)
  --refusal-cooldown S    after a friend refuses, no invitation to that friend for S seconds
                          (default 10; 0: none)
  --max-write-queue BYTES drop a client whose unsent answers pass BYTES (default 262144)
  --max-connections N     refuse connections past N (default 10000)
  --share-nubi N          most Nubi one share earns (default 20)
  --daily-share-nubi N    most Nubi shares earn per account and day (default 60)
  --min-match-seconds S   a random-match result pays only S seconds after the match was given
                          or the last result paid (default 10; 0 switches it off)
  --min-clear-ms MS       a friend fight credits one clear per player every MS at most; faster
                          clears are credited late (default 250; 0 switches it off)
  --login-timeout S       close a connection that has not logged in after S seconds (default 10)
  --max-pending-per-address N  connections not yet logged in allowed per address (default 16)
  --new-accounts-per-address N  new accounts per address within the window (default 20; 0: no limit)
  --new-accounts-window S the window of that limit (default 600)
  --account-cache N       offline accounts kept in memory (default 10000)
  --login keys|open       keys: an account logs in only on a connection that proved its device
                          key; open: the uid alone logs in, as a host app vouches (default keys)
  --login-address HOST:PORT  a server address a proof may name (repeatable; default the loopback
                          names and --public-host on the bound game, HTTP and HTTPS ports)
  --link-code-timeout S   a code that links another device is valid S seconds (default 600)
  --proof-failures-per-address N  failed proofs and wrong link codes per address within the
                          window (default 30)
  --proof-failures-per-account N  failed proofs per address and account within the window (default 5)
  --proof-failure-window S  the window of those limits (default 600)
  --friend-guesses-per-account N  wrong friend codes per account within the window (default 10)
  --friend-guesses-per-address N  wrong friend codes per address within the window (default 30)
  --friend-guess-window S the window of those limits (default 600)
  --db-connect-timeout S  PostgreSQL: give up a new connection after S seconds (default 5)
  --db-statement-timeout S  PostgreSQL: refuse what one statement or commit waits for after S
                          seconds (default 5)
  --http-head-timeout S   a web request's whole head must arrive within S seconds (default 10)
  --http-idle-timeout S   close an idle keep-alive web connection after S seconds (default 5)
  --http-max-per-address N  open web connections per address (default 16)
  --http-max-connections N  open web connections in all, per port (default 1024)
  --web-root DIR          serve the browser game's page and files from DIR on both web ports
                          (cross-origin isolated); implies --web-door
  --web-door              open the WebSocket door (a page's game connection) on "/" of both web ports
  --web-origin ORIGIN     also let pages from ORIGIN (e.g. https://games.example) use the door;
                          repeatable
  --forwarded-from ADDR   trust X-Forwarded-Proto/-Host from a reverse proxy at ADDR; repeatable
  --proxy-protocol-from ADDR  connections from the balancer at ADDR start with a PROXY protocol
                          v2 header (HAProxy's send-proxy-v2) naming the client, on all three
                          ports; repeatable
  --broker URL            the broker (nats://host:port) of a cluster of processes on one
                          PostgreSQL database: one owner per account among them
  --process-name NAME     this process's name in the cluster (default: host and process id)
  --ws-max-frame BYTES    the largest WebSocket message a page may send (default 65536)
  --log-rate N            log lines of one kind per second; the rest are counted (default 50; 0: no limit)
  --random-seed N         fixed random seed (matches, cards) for reproducible runs
  --follow-secret-file F  file holding the follow API's signing prefix
                          (or the environment variable MIVO_FOLLOW_SECRET)
  --quiet                 no log lines
  --make-link-code UID    print a one-time code that links a device to account UID, valid for
                          --link-code-timeout, and exit; opens only the database (see --data-dir,
                          --db), so it works beside a running server
)";
}

}  // namespace mivo::server
