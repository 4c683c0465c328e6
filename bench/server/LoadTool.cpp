// mivo-server-load: many game clients against a mivo-server on loopback.
// Idle players send a heartbeat every second and a request every few
// seconds; fighters play friend fights with rematches without end. Clients
// connect in parallel at a set rate and heartbeat from their first second,
// from several loopback source addresses and, when asked, several processes.
// Against several servers (a cluster's processes) it spreads the clients over
// their ports and places part of the fights across two of them; with
// --reconnect a lost player connects again and goes on, and the tool tells
// how long until it was back in the lobby. It reports the latency of every
// kind of answer (median, 99th and 99.9th percentile, maximum), apart for
// fights on one server and fights across two, and the servers' CPU and
// memory. Bounded in clients and time, and it talks to 127.0.0.x only.
#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <map>
#include <memory>
#include <random>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <poll.h>
#include <signal.h>
#include <sys/epoll.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sodium.h>

#include "tests/server/AccountClient.h"
#include "tests/server/WireClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using mivo::servertest::DecodeStatus;
using mivo::servertest::encodeRequest;
using mivo::servertest::Message;

constexpr int32_t kFirstPlayerUid = 100001;
constexpr int32_t kFirstFighterUid = 500001;
constexpr const char* kLogin = "<#OK#>";
constexpr const char* kClear = "<#NOW_COUNT#>";
// A fighter's answers are kept by kind and by where its partner is (no
// blank: the kinds are words in the client processes' figures).
constexpr const char* kSameSuffix = "|same";    // on its server
constexpr const char* kCrossSuffix = "|cross";  // on another

// The bounds that keep this a test tool: the largest run measured is three
// cluster processes of 12 000 connections each (docs/scaling.md).
constexpr int kMaxClients = 30000;
constexpr int kMaxFights = 3000;

struct Settings {
    std::string serverPath;  // start this mivo-server, or
    int port = 0;            // use the one already on 127.0.0.1:port, or
    std::vector<int> ports;  // several servers' (--port A,B,…): player k connects to port k mod n
    std::string database;    // the started server's --db (empty: its own SQLite file)
    std::string seedPath;    // --write-seed: only write the seed the clients need, for servers
                             // started apart (a cluster's processes take it with --seed)
    int crossPercent = 50;   // with several ports: the share of fights whose two fighters
                             // connect to different ports
    bool reconnect = false;  // a lost connection connects again (the next port, or
    int reconnectPort = 0;   // this one) and goes on, instead of counting as a failure
    int reconnectDelayMs = 0;  // after this long (the game reconnects at once)
    std::vector<std::pair<std::string, pid_t>> watched;  // --watch NAME=PID,…: CPU and memory
    pid_t killPid = 0;                                   // --kill PID: SIGKILL it,
    double killAfter = 10.0;   // this many seconds into the measured window
    std::string answeredPath;  // write each player's totals from its last answered reward
    int clients = 2000;
    int fights = 200;
    double seconds = 30.0;
    double requestInterval = 3.0;  // mean seconds between an idle player's requests
    int threads = 4;               // per process
    int processes = 1;
    int sources = 0;          // loopback source addresses 127.0.0.1…; 0: one per 16 000 clients
    double ramp = 2000.0;     // connections started per second, over all processes
    double warmup = 2.0;      // seconds between the last connect and the measurement
    int clearMs = 600;        // mean time between a fighter's clears
    bool newAccounts = true;  // players sign up on their first login, or are in the seed
    bool keyLogins = false;   // each login proves a device key (the seed holds them all)
    std::string timeline;     // write every answer's arrival and latency here

    // A fight takes two connections: the defaults give 2000 + 2 * 200 = 2400.
    int connections() const { return clients + 2 * fights; }
};

// The inviter drives a pair: it asks for the first fight after its login and for a rematch after
// each result. The invitee just agrees to what it is asked. Players take no part in fights.
enum class Role { Player, Inviter, Invitee };

// The tag is a borrowed pointer, not a copy, so it must point at a string that lives as long as
// the program, as the literals passed to send() do.
struct Pending {
    const char* tag;  // the answer expected
    Clock::time_point sent;
};

// A client moves from Waiting to Connecting to Open, and from any of these may end in Lost.
// Nothing leads out of Lost: a client is not connected a second time.
enum class State { Waiting, Connecting, Open, Lost };

struct Client {
    int fd = -1;
    State state = State::Waiting;
    Role role = Role::Player;
    int32_t uid = 0;
    int32_t partner = 0;
    uint32_t source = 0;     // IPv4 address to connect from, host order
    std::size_t portAt = 0;  // index into the ports
    int port = 0;            // the port it connects to now
    bool cross = false;      // a fighter whose partner connects to another port
    Clock::time_point connectAt;
    // Since when the connection is lost and not yet logged in again
    // (max: it is not).
    Clock::time_point lostAt = Clock::time_point::max();
    bool friendLeft = false;  // the fight ended by the friend's leaving: no rematch
    std::string in;
    std::string out;
    std::deque<Pending> pending;  // answers expected, in order
    Clock::time_point nextHeartbeat;
    Clock::time_point nextRequest;
    bool playing = false;
    int32_t cleared = 0;
    Clock::time_point clearSent;
    bool awaitingClear = false;
    Clock::time_point loginStarted;
};

/// The key pair a load client holds for `uid`: derived from the uid, so the
/// seed file and the clients agree without passing secrets around.
struct DeviceSecret {
    std::array<unsigned char, crypto_sign_PUBLICKEYBYTES> pub{};
    std::array<unsigned char, crypto_sign_SECRETKEYBYTES> secret{};
};

DeviceSecret deviceKeyOf(int32_t uid) {
    std::array<unsigned char, crypto_sign_SEEDBYTES> seed{};
    const auto raw = static_cast<uint32_t>(uid);
    for (std::size_t k = 0; k < 4; ++k) {
        seed[k] = static_cast<unsigned char>((raw >> (8 * k)) & 0xff);
    }
    seed[31] = 0x4d;  // a load tool's key, never a player's
    DeviceSecret key;
    crypto_sign_seed_keypair(key.pub.data(), key.secret.data(), seed.data());
    return key;
}

std::string publicKeyHex(int32_t uid) {
    const DeviceSecret key = deviceKeyOf(uid);
    std::string hex(2 * key.pub.size() + 1, '\0');
    sodium_bin2hex(hex.data(), hex.size(), key.pub.data(), key.pub.size());
    hex.pop_back();
    return hex;
}

/// The totals of a player's last answered reward: what the database must
/// hold at least.
struct Totals {
    int32_t nubi = 0;
    int32_t level = 0;
    int32_t exp = 0;
};

struct Stats {
    std::map<std::string, std::vector<double>> ms;  // latency by kind of answer
    std::vector<double> backMs;  // lost players: from the loss (or the kill) to "<#OK#>" again
    long fightsFinished = 0;
    long friendLeft = 0;  // fights that ended with "<#GAME_OVER2#>" (the friend left)
    long notBack = 0;     // lost players not logged in again by the end
    long retries = 0;     // reconnection attempts that failed (a dead port, say)
    std::map<int32_t, Totals> answered;  // by uid
    double seenAfterKill = 0;            // the last loss the kill caused, ms after it
    long rematches = 0;
    long lostConnections = 0;
    long failedConnects = 0;
    long unknownMessages = 0;
    long connected = 0;
    // Every measured answer: when it arrived (ms into the window) and how
    // long it took, to tell a tail spread over the run from one made of stalls.
    std::vector<std::pair<float, float>> timeline;
    std::vector<std::pair<float, float>> logins;  // the same for logins (before the window)
    // This process's CPU and run-queue wait over the window (the tool shares
    // the machine with the server).
    double cpuSeconds = 0;
    double waitSeconds = 0;
    double busiestThreadSeconds = 0;

    void merge(const Stats& o) {
        for (const auto& [kind, v] : o.ms) {
            auto& into = ms[kind];
            into.insert(into.end(), v.begin(), v.end());
        }
        backMs.insert(backMs.end(), o.backMs.begin(), o.backMs.end());
        fightsFinished += o.fightsFinished;
        friendLeft += o.friendLeft;
        notBack += o.notBack;
        retries += o.retries;
        seenAfterKill = std::max(seenAfterKill, o.seenAfterKill);
        for (const auto& [uid, totals] : o.answered) {
            answered[uid] = totals;
        }
        rematches += o.rematches;
        lostConnections += o.lostConnections;
        failedConnects += o.failedConnects;
        unknownMessages += o.unknownMessages;
        connected += o.connected;
        timeline.insert(timeline.end(), o.timeline.begin(), o.timeline.end());
        logins.insert(logins.end(), o.logins.begin(), o.logins.end());
        cpuSeconds += o.cpuSeconds;
        waitSeconds += o.waitSeconds;
        busiestThreadSeconds = std::max(busiestThreadSeconds, o.busiestThreadSeconds);
    }
};

/// "A,B,C" of numbers from `low` to `high`.
bool parseList(const char* value, long low, long high, std::vector<long>& into) {
    for (const char* p = value;;) {
        char* end = nullptr;
        const long n = std::strtol(p, &end, 10);
        if (end == p || n < low || n > high || (*end != ',' && *end != '\0')) {
            return false;
        }
        into.push_back(n);
        if (*end == '\0') {
            return true;
        }
        p = end + 1;
    }
}

/// "NAME=PID,…": the processes whose CPU and memory the report shows.
bool parseWatched(const std::string& value, std::vector<std::pair<std::string, pid_t>>& into) {
    std::istringstream items(value);
    for (std::string item; std::getline(items, item, ',');) {
        const auto equals = item.find('=');
        std::vector<long> pid;
        if (equals == 0 || equals == std::string::npos ||
            !parseList(item.c_str() + equals + 1, 1, 1L << 22, pid)) {
            return false;
        }
        into.emplace_back(item.substr(0, equals), static_cast<pid_t>(pid[0]));
    }
    return !into.empty();
}

bool parseArgs(int argc, char** argv, Settings& s) {
    for (int i = 1; i < argc; ++i) {
        const std::string name = argv[i];
        if (name == "--reconnect") {
            s.reconnect = true;
            continue;
        }
        if (i + 1 >= argc) {
            return false;
        }
        const char* value = argv[++i];
        std::vector<long> numbers;
        if (name == "--server") {
            s.serverPath = value;
        } else if (name == "--port") {
            if (!parseList(value, 1, 65535, numbers)) {
                return false;
            }
            s.ports.assign(numbers.begin(), numbers.end());
            s.port = s.ports.front();
        } else if (name == "--reconnect-port") {
            if (!parseList(value, 1, 65535, numbers) || numbers.size() != 1) {
                return false;
            }
            s.reconnect = true;
            s.reconnectPort = static_cast<int>(numbers[0]);
        } else if (name == "--reconnect-delay") {
            s.reconnectDelayMs = std::atoi(value);
        } else if (name == "--write-seed") {
            s.seedPath = value;
        } else if (name == "--cross") {
            s.crossPercent = std::atoi(value);
        } else if (name == "--watch") {
            if (!parseWatched(value, s.watched)) {
                return false;
            }
        } else if (name == "--kill") {
            if (!parseList(value, 1, 1L << 22, numbers) || numbers.size() != 1) {
                return false;
            }
            s.killPid = static_cast<pid_t>(numbers[0]);
        } else if (name == "--kill-after") {
            s.killAfter = std::atof(value);
        } else if (name == "--answered") {
            s.answeredPath = value;
        } else if (name == "--db") {
            s.database = value;
        } else if (name == "--clients") {
            s.clients = std::atoi(value);
        } else if (name == "--fights") {
            s.fights = std::atoi(value);
        } else if (name == "--duration") {
            s.seconds = std::atof(value);
        } else if (name == "--request-interval") {
            s.requestInterval = std::atof(value);
        } else if (name == "--clear-ms") {
            s.clearMs = std::atoi(value);
        } else if (name == "--threads") {
            s.threads = std::atoi(value);
        } else if (name == "--processes") {
            s.processes = std::atoi(value);
        } else if (name == "--sources") {
            s.sources = std::atoi(value);
        } else if (name == "--ramp") {
            s.ramp = std::atof(value);
        } else if (name == "--warmup") {
            s.warmup = std::atof(value);
        } else if (name == "--timeline") {
            s.timeline = value;
        } else if (name == "--login") {
            if (std::strcmp(value, "open") != 0 && std::strcmp(value, "keys") != 0) {
                return false;
            }
            s.keyLogins = std::strcmp(value, "keys") == 0;
        } else if (name == "--accounts") {
            if (std::strcmp(value, "new") != 0 && std::strcmp(value, "existing") != 0) {
                return false;
            }
            s.newAccounts = std::strcmp(value, "new") == 0;
        } else {
            return false;
        }
    }
    if (s.ports.empty() && s.port > 0) {
        s.ports.push_back(s.port);
    }
    if (s.sources == 0) {
        s.sources = 1 + s.connections() / 16000;
    }
    // The bounds that keep this a test tool.
    return (!s.serverPath.empty() || s.port > 0 || !s.seedPath.empty()) && s.clients >= 0 &&
           s.clients <= kMaxClients && s.fights >= 0 && s.fights <= kMaxFights && s.seconds > 0 &&
           s.seconds <= 600 && s.requestInterval > 0 && s.threads >= 1 && s.threads <= 32 &&
           s.processes >= 1 && s.processes <= 8 && s.sources >= 1 && s.sources <= 16 &&
           s.ramp >= 10 && s.ramp <= 100000 && s.warmup >= 0 && s.warmup <= 60 && s.clearMs >= 2 &&
           s.clearMs <= 10000 && s.crossPercent >= 0 && s.crossPercent <= 100 &&
           s.reconnectDelayMs >= 0 && s.reconnectDelayMs <= 60000 &&
           (s.killPid == 0 || (s.killAfter >= 0 && s.killAfter < s.seconds));
}

// A process may raise its soft limit to its hard limit without privileges. The limit is inherited
// through fork and exec, so calling this first covers the client processes and a started server
// too.
void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

/// Grow the kernel's descriptor table to hold `count` descriptors now, while
/// this process has one thread: growing it later, in a process with threads,
/// waits for an RCU grace period inside socket() (30-100 ms here), which
/// stalled every client of the thread at 512, 1024 and 2048 connections
/// per process, all processes at once.
void growDescriptorTable(int count) {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) != 0 || limit.rlim_cur < 2) {
        return;
    }
    // A descriptor number must be below the soft limit, so the highest one that can be asked for
    // is the limit minus one.
    const int highest =
        static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(count), limit.rlim_cur - 1));
    // F_DUPFD_CLOEXEC returns the lowest free number that is not below highest, so the kernel has
    // to make the table that large. Closing the copy does not shrink the table again. A failure is
    // ignored, as it costs speed and nothing else.
    const int probe = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, highest);
    if (probe >= 0) {
        ::close(probe);
    }
}

/// A non-blocking connect from `source` to 127.0.0.1:port; -1 when it
/// failed at once.
int startConnect(uint32_t source, int port) {
    // Non-blocking, so one slow connect cannot hold up the worker's other clients. The returned
    // descriptor is usually still connecting; onEvent() learns the outcome from epoll.
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Let connect() pick the port, so each source address has its own range.
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    // The port is left at 0: only the address is being chosen here.
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // EINPROGRESS is the normal result of a non-blocking connect and counts as success here. Any
    // other error closes the socket, so the caller has nothing to clean up on -1.
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

// The clock counts in whole ticks, so a fractional number of seconds has to be cast before it can
// be added to a time point.
Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

class Worker {
  public:
    Worker(const Settings& settings, uint64_t seed) : settings_(settings), random_(seed) {}

    void add(const Client& plan) {
        auto c = std::make_unique<Client>(plan);
        c->port = settings_.ports[c->portAt];
        clients_.push_back(std::move(c));
    }

    /// Until `end`; a loss from `killAt` on (and within 2 s of it) is timed
    /// from the kill, not from when this side saw it.
    void run(Clock::time_point measureFrom, Clock::time_point end, Clock::time_point killAt) {
        measureFrom_ = measureFrom;
        end_ = end;
        killAt_ = killAt;
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        std::vector<epoll_event> events(512);
        while (Clock::now() < end) {
            const int n = ::epoll_wait(epoll_, events.data(), static_cast<int>(events.size()), 2);
            for (int k = 0; k < n; ++k) {
                onEvent(*static_cast<Client*>(events[static_cast<std::size_t>(k)].data.ptr),
                        events[static_cast<std::size_t>(k)].events);
            }
            tick(Clock::now());
        }
        for (auto& c : clients_) {
            if (c->fd >= 0) {
                ::close(c->fd);
            }
            stats_.notBack += c->lostAt != Clock::time_point::max() ? 1 : 0;
        }
        ::close(epoll_);
    }

    Stats& stats() { return stats_; }

  private:
    void connectDue(Clock::time_point now) {
        while (nextToConnect_ < clients_.size() && clients_[nextToConnect_]->connectAt <= now) {
            connect(*clients_[nextToConnect_++]);
        }
        while (!again_.empty() && again_.begin()->first <= now) {
            Client& c = *again_.begin()->second;
            again_.erase(again_.begin());
            connect(c);
        }
    }

    void connect(Client& c) {
        c.fd = startConnect(c.source, c.port);
        if (c.fd < 0) {
            failed(c);
            return;
        }
        c.state = State::Connecting;
        epoll_event event{};
        event.events = EPOLLIN | EPOLLOUT;
        event.data.ptr = &c;
        ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &event);
    }

    /// A connect that did not go through: a failure of the run, or, for a
    /// lost player connecting again, a reason to try the next port.
    void failed(Client& c) {
        if (c.fd >= 0) {
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        }
        if (c.lostAt == Clock::time_point::max()) {
            ++stats_.failedConnects;
            c.state = State::Lost;
            return;
        }
        ++stats_.retries;
        if (c.fd >= 0) {
            ::close(c.fd);
            c.fd = -1;
        }
        c.state = State::Waiting;
        moveOn(c, 1);
        again_.emplace(Clock::now() + std::chrono::milliseconds(100), &c);
    }

    /// The port a lost connection tries next: the reconnection port, or
    /// the server `step` places on.
    void moveOn(Client& c, std::size_t step) {
        if (settings_.reconnectPort > 0) {
            c.port = settings_.reconnectPort;
            return;
        }
        c.portAt = (c.portAt + step) % settings_.ports.size();
        c.port = settings_.ports[c.portAt];
    }

    void onEvent(Client& c, uint32_t events) {
        if (c.state == State::Connecting) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0 || (events & (EPOLLERR | EPOLLHUP)) != 0) {
                failed(c);
                return;
            }
            opened(c);
            return;
        }
        if (c.state == State::Open && (events & EPOLLIN) != 0) {
            readFrom(c);
        }
    }

    void opened(Client& c) {
        c.state = State::Open;
        ++stats_.connected;
        epoll_event event{};
        event.events = EPOLLIN;
        event.data.ptr = &c;
        ::epoll_ctl(epoll_, EPOLL_CTL_MOD, c.fd, &event);
        const auto now = Clock::now();
        std::uniform_real_distribution<double> spread(0.0, 1.0);
        if (settings_.keyLogins) {
            // The proof comes first; the login is timed from its start.
            c.loginStarted = now;
            send(c, encodeRequest("<#CHALLENGE#>", {1}), nullptr);
        } else {
            send(c, encodeRequest("<#CONNECT#>", {c.uid}), kLogin);
        }
        // The first heartbeat within the first second: a slow ramp must not
        // look like silence to the server.
        c.nextHeartbeat = now + seconds(spread(random_));
        // A player connecting again waits for its login, as the game does
        // (its login may wait for the old owner's release).
        const bool first = c.lostAt == Clock::time_point::max();
        c.nextRequest = c.role == Role::Player && !settings_.keyLogins && first
                            ? now + seconds(spread(random_) * settings_.requestInterval * 2)
                            : Clock::time_point::max();
    }

    // Queues bytes and writes as much as the socket takes. With a non-null expect the answer is
    // timed from this call, so time spent waiting in out counts as latency. Empty bytes with a
    // null expect just flush what is left.
    void send(Client& c, const std::string& bytes, const char* expect) {
        if (c.state != State::Open) {
            return;
        }
        if (expect != nullptr) {
            c.pending.push_back({expect, Clock::now()});
        }
        c.out += bytes;
        while (!c.out.empty()) {
            const ssize_t n = ::send(c.fd, c.out.data(), c.out.size(), MSG_NOSIGNAL);
            // Stops on a full socket and on an error alike, and keeps the bytes. A broken
            // connection is noticed when it is read, not here.
            if (n <= 0) {
                break;  // try again on the next tick
            }
            c.out.erase(0, static_cast<std::size_t>(n));
        }
    }

    // Takes the client out of epoll but does not close its descriptor. It counts nothing: the
    // caller knows whether this was a failed connect or a lost connection.
    void drop(Client& c) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        c.state = State::Lost;
    }

    void lose(Client& c) {
        if (c.state != State::Open) {
            return;
        }
        ++stats_.lostConnections;
        drop(c);
        if (!settings_.reconnect) {
            return;
        }
        // As the game's lobby does: connect again at once and log in, with
        // nothing of the old connection kept.
        ::close(c.fd);
        c.fd = -1;
        const auto now = Clock::now();
        const bool killed = now >= killAt_ && now - killAt_ < std::chrono::seconds(2);
        c.lostAt = killed ? killAt_ : now;
        if (killed) {
            const double after = std::chrono::duration<double, std::milli>(now - killAt_).count();
            stats_.seenAfterKill = std::max(stats_.seenAfterKill, after);
        }
        c.state = State::Waiting;
        c.in.clear();
        c.out.clear();
        c.pending.clear();
        c.playing = false;
        c.awaitingClear = false;
        c.friendLeft = false;
        c.partner = std::abs(c.partner);
        c.nextRequest = Clock::time_point::max();
        // A dead server's players spread evenly over the others, as a
        // balancer would place them (a process may hold 20 000 descriptors).
        const std::size_t others = std::max<std::size_t>(1, settings_.ports.size() - 1);
        moveOn(c, 1 + static_cast<std::size_t>(c.uid) % others);
        again_.emplace(now + std::chrono::milliseconds(settings_.reconnectDelayMs), &c);
    }

    void readFrom(Client& c) {
        char chunk[65536];
        while (true) {
            const ssize_t n = ::recv(c.fd, chunk, sizeof chunk, 0);
            if (n > 0) {
                c.in.append(chunk, static_cast<std::size_t>(n));
                continue;
            }
            if (n == 0 || (errno != EAGAIN && errno != EINTR)) {
                // Connections end at the end of the run, never before.
                if (Clock::now() < end_) {
                    lose(c);
                }
            }
            break;
        }
        std::size_t offset = 0;
        while (c.state == State::Open) {
            Message m;
            std::size_t used = 0;
            const DecodeStatus status = mivo::servertest::decodeMessage(
                std::string_view(c.in).substr(offset), m, used, settings_.keyLogins);
            if (status == DecodeStatus::NeedMore) {
                break;
            }
            if (status == DecodeStatus::Unknown) {
                ++stats_.unknownMessages;
                lose(c);
                break;
            }
            offset += used;
            onMessage(c, m);
        }
        if (c.state == State::Open) {
            c.in.erase(0, offset);
        }
    }

    /// Fighters' answers are kept apart by where the partner is.
    static std::string kindOf(const Client& c, const char* tag) {
        if (c.role == Role::Player) {
            return tag;
        }
        return std::string(tag) + (c.cross ? kCrossSuffix : kSameSuffix);
    }

    void sample(const Client& c, const char* tag, Clock::time_point sent) {
        const auto now = Clock::now();
        // Logins happen during the ramp: all of them count.
        const bool login = tag == kLogin;
        const bool measured = sent >= measureFrom_ && now < end_;
        if (measured || login) {
            const double ms = std::chrono::duration<double, std::milli>(now - sent).count();
            stats_.ms[kindOf(c, tag)].push_back(ms);
            auto& timeline = login ? stats_.logins : stats_.timeline;
            timeline.emplace_back(
                std::chrono::duration<float, std::milli>(now - measureFrom_).count(),
                static_cast<float>(ms));
        }
    }

    void reinvite(Client& c, Clock::time_point now) {
        if (c.role == Role::Inviter) {
            c.partner = -std::abs(c.partner);
            c.nextRequest = now + std::chrono::milliseconds(200);
        }
    }

    void onMessage(Client& c, const Message& m) {
        if (m.tag == "<#CHALLENGE#>" && m.texts.size() == 1) {
            const DeviceSecret key = deviceKeyOf(c.uid);
            std::string signature(crypto_sign_BYTES, '\0');
            const std::string message = mivo::servertest::loginMessage(
                m.t(0), "127.0.0.1:" + std::to_string(c.port), c.uid);
            crypto_sign_detached(reinterpret_cast<unsigned char*>(signature.data()), nullptr,
                                 reinterpret_cast<const unsigned char*>(message.data()),
                                 message.size(), key.secret.data());
            send(c,
                 mivo::servertest::encodeRequest(
                     "<#PROVE#>", {c.uid},
                     {std::string_view(reinterpret_cast<const char*>(key.pub.data()),
                                       key.pub.size()),
                      signature}),
                 nullptr);
            return;
        }
        if (m.tag == "<#PROVED#>") {
            c.pending.push_back({kLogin, c.loginStarted});
            send(c, encodeRequest("<#CONNECT#>", {c.uid}), nullptr);
            return;
        }
        const auto now = Clock::now();
        const bool back = m.tag == kLogin && c.lostAt != Clock::time_point::max();
        if (back) {
            stats_.backMs.push_back(
                std::chrono::duration<double, std::milli>(now - c.lostAt).count());
            c.lostAt = Clock::time_point::max();
        }
        if (m.tag == kLogin && (settings_.keyLogins || back) && c.role == Role::Player) {
            // Requests wait for the login, which takes three round trips.
            std::uniform_real_distribution<double> spread(0.0, 1.0);
            c.nextRequest = now + seconds(spread(random_) * settings_.requestInterval * 2);
        }
        if (!c.pending.empty() && m.tag == c.pending.front().tag) {
            sample(c, c.pending.front().tag, c.pending.front().sent);
            c.pending.pop_front();
        }
        if (m.tag == kLogin && c.role == Role::Inviter) {
            send(c, encodeRequest("<#FIGHT#>", {c.partner}), "<#FIGHT_APPLY_WAIT#>");
        } else if (m.tag == "<#FIGHT_APPLY#>" && c.role == Role::Invitee) {
            send(c, encodeRequest("<#FIGHT_AGREE#>", {m.i(0)}), nullptr);
        } else if (m.tag == "<#FIGHT_BEGIN#>" || m.tag == "<#FIGHT_BEGIN_INGAME#>") {
            c.cleared = 0;
            c.awaitingClear = false;
            c.friendLeft = false;
            send(c, encodeRequest("<#READY_TO_FINISH#>"), nullptr);
        } else if (m.tag == "<#GAME_START#>") {
            c.playing = true;
            scheduleClear(c);
        } else if (m.tag == kClear) {
            const int32_t mine = m.i(0) == c.uid ? m.i(1) : m.i(3);
            if (c.awaitingClear && mine == c.cleared) {
                sample(c, kClear, c.clearSent);
                c.awaitingClear = false;
            }
        } else if (m.tag == "<#RESULT#>" || m.tag == "<#BATTLE_RESULT#>") {
            stats_.answered[c.uid] = {m.i(4), m.i(1), m.i(2)};
            if (m.tag == "<#RESULT#>") {
                return;
            }
            c.playing = false;
            c.awaitingClear = false;
            if (c.friendLeft) {
                return;  // the fight ended by the friend's leaving; a new invitation follows
            }
            c.nextRequest = Clock::time_point::max();
            if (c.role == Role::Inviter) {
                ++stats_.fightsFinished;
                send(c, encodeRequest("<#FIGHT_IN_GAME#>", {c.partner}), nullptr);
            }
        } else if (m.tag == "<#GAME_OVER2#>") {
            // The friend left (or its room's process went): back in the lobby.
            ++stats_.friendLeft;
            c.friendLeft = true;
            c.playing = false;
            c.awaitingClear = false;
            c.nextRequest = Clock::time_point::max();
            reinvite(c, now);
        } else if (m.tag == "<#QUIT_TO_MENU#>" || m.tag == "<#ROOM_TIME_OUT#>") {
            // The rematch's room or friend is gone: a new invitation.
            c.playing = false;
            c.nextRequest = Clock::time_point::max();
            reinvite(c, now);
        } else if (m.tag == "<#FIGHT_APPLY_INGAME#>" && c.role == Role::Invitee) {
            ++stats_.rematches;
            send(c, encodeRequest("<#FIGHT_AGREE_INGAME#>", {m.i(0)}), nullptr);
        } else if (m.tag == "<#FIGHT_UN_AGREE#>" && c.role == Role::Inviter) {
            // The partner was not online yet: ask again a little later. The
            // invitation's answer never comes.
            if (!c.pending.empty() &&
                std::strcmp(c.pending.front().tag, "<#FIGHT_APPLY_WAIT#>") == 0) {
                c.pending.pop_front();
            }
            reinvite(c, now);
        }
    }

    // The pause is drawn evenly from half to one and a half times the mean: 600 ms gives 300 to
    // 900 ms.
    void scheduleClear(Client& c) {
        std::uniform_int_distribution<int> pace(settings_.clearMs / 2, settings_.clearMs * 3 / 2);
        c.nextRequest = Clock::now() + std::chrono::milliseconds(pace(random_));
    }

    // Goes through the clients after each wait and does what is due: connecting, flushing,
    // heartbeats, then one request or clear. The time is read once by the caller, so one pass
    // works with a single now.
    void tick(Clock::time_point now) {
        connectDue(now);
        for (auto& cp : clients_) {
            Client& c = *cp;
            if (c.state != State::Open) {
                continue;
            }
            // Left-over bytes are tried before anything new is queued.
            if (!c.out.empty()) {
                send(c, {}, nullptr);
            }
            if (now >= c.nextHeartbeat) {
                send(c, encodeRequest("<-jump->"), nullptr);
                // Adding to the planned time rather than to now keeps the pace at one per second.
                // A client that fell behind catches up with one heartbeat per pass.
                c.nextHeartbeat += std::chrono::seconds(1);
            }
            if (now < c.nextRequest) {
                continue;
            }
            if (c.role == Role::Player) {
                playerRequest(c);
                // Exponential gaps give independent arrivals, as from many unrelated players, and
                // do not wait for the last answer. The cap of four times the mean, 12 s at the
                // default, cuts off the rare very long silence.
                std::exponential_distribution<double> gap(1.0 / settings_.requestInterval);
                c.nextRequest =
                    now + seconds(std::min(gap(random_), 4 * settings_.requestInterval));
            } else if (c.role == Role::Inviter && c.partner < 0) {
                // Turns the marked partner back into a uid before it is sent, then switches the
                // timer off until the server's messages set it again.
                c.partner = -c.partner;
                send(c, encodeRequest("<#FIGHT#>", {c.partner}), "<#FIGHT_APPLY_WAIT#>");
                c.nextRequest = Clock::time_point::max();
            } else if (c.playing && c.cleared < 35) {
                // The count is raised first, because onMessage() looks for exactly this value in
                // the server's answer. 35 is the last clear of a fight.
                ++c.cleared;
                c.clearSent = now;
                c.awaitingClear = true;
                send(c, encodeRequest("<#ADD_POINT#>"), nullptr);
                scheduleClear(c);
            } else {
                // Reached by a fighter with nothing to send, such as one that has made its 35
                // clears and waits for the result. It looks again in 100 ms.
                c.nextRequest = now + std::chrono::milliseconds(100);
            }
        }
    }

    // Picks by percentage: 25 profile, 25 online count, 15 friends, 15 beans, 10 random player and
    // 10 result. The tag passed as expected has to be that of the answer, which differs from the
    // request in the last case.
    void playerRequest(Client& c) {
        std::uniform_int_distribution<int> pick(0, 99);
        const int r = pick(random_);
        if (r < 25) {
            send(c, encodeRequest("<#GET_USER_INFO#>"), "<#GET_USER_INFO#>");
        } else if (r < 50) {
            send(c, encodeRequest("<#QUERY_ONLINE#>"), "<#QUERY_ONLINE#>");
        } else if (r < 65) {
            send(c, encodeRequest("<#U_FRIENDS#>"), "<#U_FRIENDS#>");
        } else if (r < 80) {
            send(c, encodeRequest("<#REFRESH_BEAN#>"), "<#REFRESH_BEAN#>");
        } else if (r < 90) {
            send(c, encodeRequest("<#GET_RANDOM_PLAYER#>"), "<#GET_RANDOM_PLAYER#>");
        } else {
            // r is 90 to 99 here, so its parity sends 0 and 1 equally often.
            send(c, encodeRequest("<#JIANGLI#>", {r % 2}), "<#RESULT#>");
        }
    }

    const Settings& settings_;
    std::mt19937_64 random_;
    std::vector<std::unique_ptr<Client>> clients_;  // in the order they connect
    std::size_t nextToConnect_ = 0;
    std::multimap<Clock::time_point, Client*> again_;  // lost players connecting again
    int epoll_ = -1;
    Clock::time_point measureFrom_;
    Clock::time_point end_;
    Clock::time_point killAt_ = Clock::time_point::max();
    Stats stats_;
};

// Cumulative values at one moment. Callers subtract two readings to get the use within the window;
// a value that could not be read stays 0.
struct ProcessUsage {
    double cpuSeconds = 0;
    long rssKiB = 0;
    long peakKiB = 0;
    // The network thread's time waiting for a CPU while it could run: on a
    // shared machine, the part of the latency that is not the server's.
    double runQueueSeconds = 0;
    long timeSlices = 0;
};

ProcessUsage usageOf(pid_t pid) {
    ProcessUsage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    // The program's name stands in parentheses and may itself contain spaces or parentheses, so
    // the fields are counted from the last closing one.
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> f;
        for (std::string field; fields >> field;) {
            f.push_back(field);
        }
        // f[0] is the third field of the line, so f[11] and f[12] are fields 14 and 15, user and
        // system time in clock ticks. At 100 ticks per second, 250 and 50 make 3.0 s.
        if (f.size() > 13) {
            const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
            u.cpuSeconds = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / ticks;
        }
    }
    // The thread whose id equals the process id is the main thread, so this covers that one
    // thread. Its times are in nanoseconds.
    std::ifstream schedstat("/proc/" + std::to_string(pid) + "/task/" + std::to_string(pid) +
                            "/schedstat");
    double onCpu = 0;
    double waiting = 0;
    if (schedstat >> onCpu >> waiting >> u.timeSlices) {
        u.runQueueSeconds = waiting / 1e9;
    }
    std::ifstream status("/proc/" + std::to_string(pid) + "/status");
    std::string line;
    while (std::getline(status, line)) {
        if (line.rfind("VmRSS:", 0) == 0) {
            u.rssKiB = std::atol(line.c_str() + 6);
        } else if (line.rfind("VmHWM:", 0) == 0) {
            u.peakKiB = std::atol(line.c_str() + 6);
        }
    }
    return u;
}

/// CPU and run-queue wait of each thread of this process, by thread id.
std::map<std::string, std::pair<double, double>> threadTimes() {
    // Passing an error code keeps an unreadable directory from throwing on opening. A thread that
    // ends during the walk fails to be read and is left out.
    std::map<std::string, std::pair<double, double>> times;
    std::error_code error;
    for (const auto& task : std::filesystem::directory_iterator("/proc/self/task", error)) {
        const std::string dir = task.path().string();
        double onCpu = 0;
        double waiting = 0;
        std::ifstream schedstat(dir + "/schedstat");
        if (schedstat >> onCpu >> waiting) {
            times[task.path().filename().string()] = {onCpu / 1e9, waiting / 1e9};
        }
    }
    return times;
}

std::string descriptorLimitOf(pid_t pid) {
    std::ifstream limits("/proc/" + std::to_string(pid) + "/limits");
    std::string line;
    while (std::getline(limits, line)) {
        if (line.rfind("Max open files", 0) == 0) {
            // Skips the 14 characters of the label. The soft limit is the first value after it and
            // the hard limit the second.
            std::istringstream words(line.substr(14));
            std::string soft;
            words >> soft;
            return soft;
        }
    }
    return "?";
}

std::string loadAverage() {
    std::ifstream in("/proc/loadavg");
    std::string one;
    std::string five;
    in >> one >> five;
    return one + " (1 min), " + five + " (5 min) on " +
           std::to_string(std::thread::hardware_concurrency()) + " cores";
}

// Needs ascending input and rounds the position down, without interpolating: of 200 values, p =
// 0.99 gives index 197. p = 1 gives the last value, and an empty list gives 0.
double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

/// The accounts, friendships and keys the clients need: every fight's two
/// fighters are friends; with --accounts existing or --login keys every
/// player is in it too.
bool writeSeed(const Settings& s, const std::string& path) {
    std::ofstream out(path);
    for (int f = 0; f < s.fights; ++f) {
        out << "friends " << kFirstFighterUid + 2 * f << " " << kFirstFighterUid + 2 * f + 1
            << "\n";
    }
    for (int k = 0; (!s.newAccounts || s.keyLogins) && k < s.clients; ++k) {
        out << "account " << kFirstPlayerUid + k << " Player " << k << "\n";
    }
    // Under keys no login makes an account: every one is in the seed,
    // with the key its client derives from its uid.
    for (int k = 0; s.keyLogins && k < s.clients; ++k) {
        out << "key " << kFirstPlayerUid + k << " " << publicKeyHex(kFirstPlayerUid + k) << "\n";
    }
    for (int f = 0; s.keyLogins && f < 2 * s.fights; ++f) {
        out << "key " << kFirstFighterUid + f << " " << publicKeyHex(kFirstFighterUid + f) << "\n";
    }
    out.close();
    return static_cast<bool>(out);
}

pid_t startServer(const Settings& s, const std::string& dir, int& port) {
    const std::string seed = dir + "/seed.txt";
    if (!writeSeed(s, seed)) {
        return -1;
    }
    const std::string maxConnections = std::to_string(s.connections() + 16);
    // Thousands of players from few addresses, logging in at once, and
    // fighters whose clears are timed to measure answers, not rewards.
    std::vector<std::string> args = {s.serverPath,
                                     "--port",
                                     "0",
                                     "--http-port",
                                     "0",
                                     "--https-port",
                                     "0",
                                     "--data-dir",
                                     dir,
                                     "--seed",
                                     seed,
                                     "--max-connections",
                                     maxConnections,
                                     "--max-pending-per-address",
                                     "1000000",
                                     "--new-accounts-per-address",
                                     "0",
                                     "--min-match-seconds",
                                     "0",
                                     "--min-clear-ms",
                                     "0",
                                     "--invites-per-minute",
                                     "0",
                                     "--refusal-cooldown",
                                     "0",
                                     "--login",
                                     s.keyLogins ? "keys" : "open"};
    if (!s.database.empty()) {
        args.insert(args.end(), {"--db", s.database});
    }
    int pipeFds[2];
    if (::pipe(pipeFds) != 0) {
        return -1;
    }
    const pid_t pid = ::fork();
    if (pid == 0) {
        ::dup2(pipeFds[1], STDOUT_FILENO);
        const std::string log = dir + "/server.log";
        const int logFd = ::open(log.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
        ::dup2(logFd, STDERR_FILENO);
        std::vector<char*> argv;
        argv.reserve(args.size() + 1);
        for (std::string& a : args) {
            argv.push_back(a.data());
        }
        argv.push_back(nullptr);
        ::execv(argv[0], argv.data());
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string line;
    char ch = 0;
    pollfd p{pipeFds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 30000) > 0 &&
           ::read(pipeFds[0], &ch, 1) == 1) {
        line += ch;
    }
    ::close(pipeFds[0]);
    if (std::sscanf(line.c_str(), "listening game=%d", &port) != 1) {
        ::kill(pid, SIGKILL);
        ::waitpid(pid, nullptr, 0);
        return -1;
    }
    return pid;
}

/// The k-th loopback source address: 127.0.0.1, then from 127.0.0.3 on.
/// 127.0.0.2 is the balancer's (scripts/cluster's processes take a PROXY
/// header from it and close a connection that sends none).
uint32_t sourceAddress(std::size_t k) {
    return INADDR_LOOPBACK + static_cast<uint32_t>(k == 0 ? 0 : k + 1);
}

/// Every client in the order they connect: fight pairs spread among the
/// players, each invitee just before its inviter. Players take the ports in
/// turn; a fight's invitee takes the fight's port and its inviter the same
/// one, or for the share of fights across servers the next one.
std::vector<Client> connectOrder(const Settings& s) {
    std::vector<Client> order;
    order.reserve(static_cast<std::size_t>(s.connections()));
    const std::size_t ports = std::max<std::size_t>(1, s.ports.size());
    const auto plan = [&](Role role, int32_t uid, int32_t partner, std::size_t portAt, bool cross) {
        Client c;
        c.role = role;
        c.uid = uid;
        c.partner = partner;
        c.portAt = portAt % ports;
        c.cross = cross;
        order.push_back(std::move(c));
    };
    const int every = s.fights > 0 ? std::max(1, s.clients / s.fights) : 0;
    int fight = 0;
    for (int k = 0; k < s.clients || fight < s.fights; ++k) {
        if (fight < s.fights && (k >= s.clients || k % every == 0)) {
            const auto f = static_cast<std::size_t>(fight);
            // Spread evenly: fight f is across when the running share of
            // crossed fights steps up at it.
            const bool cross =
                ports > 1 && ((f + 1) * static_cast<std::size_t>(s.crossPercent)) / 100 >
                                 (f * static_cast<std::size_t>(s.crossPercent)) / 100;
            const int32_t a = kFirstFighterUid + 2 * fight++;
            plan(Role::Invitee, a + 1, a, f, cross);
            plan(Role::Inviter, a, a + 1, cross ? f + 1 : f, cross);
        }
        if (k < s.clients) {
            plan(Role::Player, kFirstPlayerUid + k, 0, static_cast<std::size_t>(k), false);
        }
    }
    return order;
}

/// Run this process's share of the clients; its threads' figures merged.
Stats runShare(const Settings& s, int process, Clock::time_point start,
               Clock::time_point measureFrom, Clock::time_point end, Clock::time_point killAt) {
    std::vector<std::unique_ptr<Worker>> workers;
    workers.reserve(static_cast<std::size_t>(s.threads));
    for (int t = 0; t < s.threads; ++t) {
        workers.push_back(
            std::make_unique<Worker>(s, 1000 + static_cast<uint64_t>(process * 100 + t)));
    }
    std::vector<Client> order = connectOrder(s);
    for (std::size_t g = 0; g < order.size(); ++g) {
        if (static_cast<int>(g % static_cast<std::size_t>(s.processes)) != process) {
            continue;
        }
        const std::size_t local = g / static_cast<std::size_t>(s.processes);
        Worker& w = *workers[local % static_cast<std::size_t>(s.threads)];
        order[g].source = sourceAddress(g % static_cast<std::size_t>(s.sources));
        order[g].connectAt = start + seconds(static_cast<double>(g) / s.ramp);
        w.add(order[g]);
    }
    std::vector<std::thread> threads;
    threads.reserve(workers.size());
    for (auto& w : workers) {
        threads.emplace_back([&, wp = w.get()] { wp->run(measureFrom, end, killAt); });
    }
    std::map<std::string, std::pair<double, double>> before;
    std::map<std::string, std::pair<double, double>> after;
    std::thread sampler([&] {
        std::this_thread::sleep_until(measureFrom);
        before = threadTimes();
        std::this_thread::sleep_until(end - std::chrono::milliseconds(50));
        after = threadTimes();
    });
    for (auto& t : threads) {
        t.join();
    }
    sampler.join();
    Stats total;
    for (auto& w : workers) {
        total.merge(w->stats());
    }
    for (const auto& [tid, times] : after) {
        const auto found = before.find(tid);
        if (found == before.end()) {
            continue;
        }
        const double cpu = times.first - found->second.first;
        total.cpuSeconds += cpu;
        total.waitSeconds += times.second - found->second.second;
        total.busiestThreadSeconds = std::max(total.busiestThreadSeconds, cpu);
    }
    return total;
}

void writeStats(const Stats& st, const std::string& path) {
    std::ofstream out(path);
    out << st.fightsFinished << ' ' << st.rematches << ' ' << st.lostConnections << ' '
        << st.failedConnects << ' ' << st.unknownMessages << ' ' << st.connected << ' '
        << st.cpuSeconds << ' ' << st.waitSeconds << ' ' << st.busiestThreadSeconds << ' '
        << st.friendLeft << ' ' << st.notBack << ' ' << st.retries << ' ' << st.seenAfterKill
        << '\n';
    out << st.backMs.size();
    for (double ms : st.backMs) {
        out << ' ' << ms;
    }
    out << '\n' << st.answered.size();
    for (const auto& [uid, t] : st.answered) {
        out << ' ' << uid << ' ' << t.nubi << ' ' << t.level << ' ' << t.exp;
    }
    out << '\n';
    for (const auto* timeline : {&st.timeline, &st.logins}) {
        out << timeline->size();
        for (const auto& [at, ms] : *timeline) {
            out << ' ' << at << ' ' << ms;
        }
        out << '\n';
    }
    for (const auto& [kind, v] : st.ms) {
        out << kind << ' ' << v.size();
        for (double x : v) {
            out << ' ' << x;
        }
        out << '\n';
    }
}

bool readStats(const std::string& path, Stats& st) {
    std::ifstream in(path);
    if (!(in >> st.fightsFinished >> st.rematches >> st.lostConnections >> st.failedConnects >>
          st.unknownMessages >> st.connected >> st.cpuSeconds >> st.waitSeconds >>
          st.busiestThreadSeconds >> st.friendLeft >> st.notBack >> st.retries >>
          st.seenAfterKill)) {
        return false;
    }
    std::size_t count = 0;
    in >> count;
    st.backMs.resize(count);
    for (double& ms : st.backMs) {
        in >> ms;
    }
    in >> count;
    for (std::size_t k = 0; k < count; ++k) {
        int32_t uid = 0;
        Totals t;
        in >> uid >> t.nubi >> t.level >> t.exp;
        st.answered[uid] = t;
    }
    for (auto* timeline : {&st.timeline, &st.logins}) {
        std::size_t samples = 0;
        in >> samples;
        timeline->resize(samples);
        for (auto& [at, ms] : *timeline) {
            in >> at >> ms;
        }
    }
    std::string kind;
    while (in >> kind >> count) {
        auto& v = st.ms[kind];
        v.resize(count);
        for (double& x : v) {
            in >> x;
        }
    }
    return true;
}

// Counts lines that contain the text, not its occurrences. A file that cannot be opened gives 0.
long countLines(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

void printRow(const char* label, std::size_t count, double perSecond,
              const std::vector<double>& sorted) {
    std::printf("%-32s %9zu %8.0f %8.3f %8.3f %8.3f %8.3f\n", label, count, perSecond,
                percentile(sorted, 0.5), percentile(sorted, 0.99), percentile(sorted, 0.999),
                percentile(sorted, 1.0));
}

/// Each kind of answer, the players' first, then the fighters' on one
/// server and across two, each group with its total; logins count over the
/// whole run (most in the ramp), the rest over the measured window.
void printLatencies(Stats& total, double measured) {
    std::printf("%-32s %9s %8s %8s %8s %8s %8s\n", "answer", "count", "per s", "p50 ms", "p99 ms",
                "p99.9 ms", "max ms");
    std::vector<double> all;
    for (const char* group : {"", kSameSuffix, kCrossSuffix}) {
        std::vector<double> inGroup;
        std::size_t rows = 0;
        for (auto& [kind, v] : total.ms) {
            const auto bar = kind.find('|');
            const std::string tag = kind.substr(0, bar);
            const std::string suffix = bar == std::string::npos ? "" : kind.substr(bar);
            if (suffix != group) {
                continue;
            }
            std::sort(v.begin(), v.end());
            const bool login = tag == kLogin;
            std::string label =
                login ? "<#OK#> (login)" : (tag == kClear ? "<#NOW_COUNT#> (clear)" : tag);
            if (!suffix.empty()) {
                label += suffix == kSameSuffix ? " same" : " cross";
            }
            printRow(label.c_str(), v.size(),
                     login ? 0.0 : static_cast<double>(v.size()) / measured, v);
            ++rows;
            if (!login) {
                inGroup.insert(inGroup.end(), v.begin(), v.end());
            }
        }
        if (rows == 0) {
            continue;
        }
        all.insert(all.end(), inGroup.begin(), inGroup.end());
        std::sort(inGroup.begin(), inGroup.end());
        const char* name = *group == '\0'                         ? "  players, measured"
                           : std::strcmp(group, kSameSuffix) == 0 ? "  same-process fights"
                                                                  : "  cross-process fights";
        printRow(name, inGroup.size(), static_cast<double>(inGroup.size()) / measured, inGroup);
    }
    std::sort(all.begin(), all.end());
    printRow("all measured", all.size(), static_cast<double>(all.size()) / measured, all);
}

/// Whether the slow answers are spread over the run or bunched in stalls:
/// the measured window in 100 ms slices, the slices whose slowest answer
/// passed 2 and 5 ms, and the worst slices with when they were.
void printStalls(const Stats& total, double measured, const std::string& timelinePath) {
    constexpr double kSliceMs = 100.0;
    // A window of 29.95 s makes 299 full slices and one more for the rest, so there is at least
    // one slice even in a very short run.
    const auto slices = static_cast<std::size_t>(measured * 1000.0 / kSliceMs) + 1;
    std::vector<float> worst(slices, 0.0F);
    std::vector<long> slow(slices, 0);
    for (const auto& [at, ms] : total.timeline) {
        // Clamped at both ends: answers may still arrive in the last 50 ms, which measured leaves
        // out, and they go to the last slice at the latest.
        const auto k =
            std::min(slices - 1, static_cast<std::size_t>(std::max(0.0F, at) / kSliceMs));
        worst[k] = std::max(worst[k], ms);
        slow[k] += ms > 2.0F ? 1 : 0;
    }
    const auto over = [&](float ms) {
        return std::count_if(worst.begin(), worst.end(), [ms](float w) { return w > ms; });
    };
    std::printf("100 ms slices with an answer over 2 ms: %ld of %zu, over 5 ms: %ld; worst:",
                static_cast<long>(over(2.0F)), slices, static_cast<long>(over(5.0F)));
    // Slice numbers are sorted rather than the values, so each of the worst slices still tells
    // when it was. Just the first six places need to be in order.
    std::vector<std::size_t> order(slices);
    for (std::size_t k = 0; k < slices; ++k) {
        order[k] = k;
    }
    const std::size_t shown = std::min<std::size_t>(6, slices);
    std::partial_sort(order.begin(), order.begin() + static_cast<std::ptrdiff_t>(shown),
                      order.end(),
                      [&](std::size_t a, std::size_t b) { return worst[a] > worst[b]; });
    for (std::size_t k = 0; k < shown; ++k) {
        std::printf(
            " %.1f s %.1f ms (%ld over 2 ms)%s", static_cast<double>(order[k]) * kSliceMs / 1000.0,
            static_cast<double>(worst[order[k]]), slow[order[k]], k + 1 < shown ? "," : "\n");
    }
    if (!timelinePath.empty()) {
        std::ofstream out(timelinePath);
        for (const auto& [at, ms] : total.timeline) {
            out << at << ' ' << ms << '\n';
        }
        for (const auto& [at, ms] : total.logins) {
            out << at << ' ' << ms << " login\n";
        }
    }
}

}  // namespace

int main(int argc, char** argv) {
    if (sodium_init() < 0) {
        std::fprintf(stderr, "mivo-server-load: libsodium cannot be used\n");
        return 1;
    }
    Settings s;
    if (!parseArgs(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: mivo-server-load (--server PATH [--db URI] | --port N[,N…] | "
                     "--write-seed FILE) [--clients N<=%d] [--fights N<=%d] [--cross PERCENT] "
                     "[--duration S<=600] [--request-interval S] [--clear-ms MS] "
                     "[--threads N<=32] [--processes N<=8] [--sources N<=16] [--ramp PER_S] "
                     "[--warmup S] [--accounts new|existing] [--login open|keys] "
                     "[--reconnect] [--reconnect-port N] [--reconnect-delay MS] [--kill PID] "
                     "[--kill-after S] "
                     "[--watch NAME=PID,…] [--answered FILE] [--timeline FILE]\n",
                     kMaxClients, kMaxFights);
        return 2;
    }
    if (!s.seedPath.empty()) {
        // For servers started apart: a cluster's processes take it with --seed.
        if (!writeSeed(s, s.seedPath)) {
            std::fprintf(stderr, "mivo-server-load: cannot write %s\n", s.seedPath.c_str());
            return 1;
        }
        return 0;
    }
    raiseDescriptorLimit();
    rlimit limit{};
    const long perProcess = s.connections() / s.processes + 64;
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && static_cast<rlim_t>(perProcess) > limit.rlim_cur) {
        std::fprintf(stderr,
                     "mivo-server-load: %ld connections a client process, but a process may hold "
                     "%llu descriptors here: give more --processes\n",
                     perProcess, static_cast<unsigned long long>(limit.rlim_cur));
        return 2;
    }
    growDescriptorTable(static_cast<int>(perProcess));
    char dirPattern[] = "/tmp/mivo-server-load-XXXXXX";
    const std::string dir = ::mkdtemp(dirPattern);
    pid_t server = -1;
    int port = s.port;
    if (!s.serverPath.empty()) {
        server = startServer(s, dir, port);
        if (server < 0) {
            std::fprintf(stderr, "mivo-server-load: the server did not start (log in %s)\n",
                         dir.c_str());
            return 1;
        }
        s.ports = {port};
    }
    const ProcessUsage idle = server > 0 ? usageOf(server) : ProcessUsage{};

    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const double rampSeconds = s.connections() / s.ramp;
    const auto measureFrom = start + seconds(rampSeconds + s.warmup);
    const auto end = measureFrom + seconds(s.seconds);
    const auto killAt =
        s.killPid > 0 ? measureFrom + seconds(s.killAfter) : Clock::time_point::max();

    // The client processes fork before any thread exists.
    std::vector<pid_t> children;
    for (int p = 1; p < s.processes; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            growDescriptorTable(static_cast<int>(perProcess));
            const Stats mine = runShare(s, p, start, measureFrom, end, killAt);
            writeStats(mine, dir + "/part-" + std::to_string(p));
            ::_exit(0);
        }
        children.push_back(child);
    }
    // The watched processes (a cluster's) over the measured window; one
    // killed on purpose up to its kill.
    std::vector<ProcessUsage> watchedFrom(s.watched.size());
    std::vector<ProcessUsage> watchedTo(s.watched.size());
    std::thread watcher([&] {
        std::this_thread::sleep_until(measureFrom);
        for (std::size_t k = 0; k < s.watched.size(); ++k) {
            watchedFrom[k] = usageOf(s.watched[k].second);
        }
        if (s.killPid > 0) {
            std::this_thread::sleep_until(killAt);
            for (std::size_t k = 0; k < s.watched.size(); ++k) {
                if (s.watched[k].second == s.killPid) {
                    watchedTo[k] = usageOf(s.killPid);
                }
            }
            ::kill(s.killPid, SIGKILL);
        }
        std::this_thread::sleep_until(end - std::chrono::milliseconds(50));
        for (std::size_t k = 0; k < s.watched.size(); ++k) {
            if (s.watched[k].second != s.killPid) {
                watchedTo[k] = usageOf(s.watched[k].second);
            }
        }
    });
    ProcessUsage rampDone;
    ProcessUsage loaded;
    ProcessUsage after;
    std::thread sampler([&] {
        if (server <= 0) {
            return;
        }
        // What the logins cost: the server's CPU from before the first
        // connect to the end of the ramp (with the requests of those
        // already in); compare --login keys with open.
        std::this_thread::sleep_until(start + seconds(rampSeconds));
        rampDone = usageOf(server);
        std::this_thread::sleep_until(measureFrom);
        loaded = usageOf(server);
        std::this_thread::sleep_until(end - std::chrono::milliseconds(50));
        after = usageOf(server);
    });
    Stats total = runShare(s, 0, start, measureFrom, end, killAt);
    sampler.join();
    watcher.join();
    bool partsRead = true;
    for (std::size_t k = 0; k < children.size(); ++k) {
        int status = 0;
        ::waitpid(children[k], &status, 0);
        Stats part;
        if (!WIFEXITED(status) || WEXITSTATUS(status) != 0 ||
            !readStats(dir + "/part-" + std::to_string(k + 1), part)) {
            partsRead = false;
        }
        total.merge(part);
    }
    const double measured = std::chrono::duration<double>(end - measureFrom).count() - 0.05;

    std::printf(
        "mivo-server-load: %d players + %d fighters (%d fights) from %d process(es) x %d "
        "threads, %d source address(es), ramp %.0f/s (%.1f s), %.1f s measured\n",
        s.clients, 2 * s.fights, s.fights, s.processes, s.threads, s.sources, s.ramp, rampSeconds,
        measured);
    std::printf("connected: %ld of %d%s\n", total.connected, s.connections(),
                s.reconnect ? " (reconnections counted too)" : "");
    printLatencies(total, measured);
    printStalls(total, measured, s.timeline);
    std::printf(
        "load tool: cpu %.1f %% of one core over %d threads (busiest thread %.1f %%), waited "
        "%.2f s in all for a CPU while runnable\n",
        100.0 * total.cpuSeconds / measured, s.processes * s.threads,
        100.0 * total.busiestThreadSeconds / measured, total.waitSeconds);
    std::printf("fights finished: %ld, rematches: %ld, ended as friend-left: %ld\n",
                total.fightsFinished, total.rematches, total.friendLeft);
    for (std::size_t k = 0; k < s.watched.size(); ++k) {
        const bool killed = s.watched[k].second == s.killPid;
        const double window = killed ? s.killAfter : measured;
        std::printf(
            "%s (pid %d): cpu %.1f %% of one core, rss %.1f MiB%s\n", s.watched[k].first.c_str(),
            static_cast<int>(s.watched[k].second),
            window > 0 ? 100.0 * (watchedTo[k].cpuSeconds - watchedFrom[k].cpuSeconds) / window
                       : 0.0,
            static_cast<double>(watchedTo[k].rssKiB) / 1024.0, killed ? " (until its kill)" : "");
    }
    if (s.killPid > 0) {
        // The kernel closes a killed process's sockets one after another:
        // the last of its clients sees the loss this long after the kill.
        std::printf(
            "killed pid %d %.1f s into the measured window; its clients saw their connections "
            "end within %.1f ms of the kill\n",
            static_cast<int>(s.killPid), s.killAfter, total.seenAfterKill);
    }
    if (s.reconnect) {
        std::sort(total.backMs.begin(), total.backMs.end());
        std::printf(
            "lost players back in the lobby (from the kill, or the loss): %zu, p50 %.1f ms, p99 "
            "%.1f ms, max %.1f ms; not back by the end: %ld; failed reconnection attempts: %ld\n",
            total.backMs.size(), percentile(total.backMs, 0.5), percentile(total.backMs, 0.99),
            percentile(total.backMs, 1.0), total.notBack, total.retries);
    }
    bool answeredWritten = true;
    if (!s.answeredPath.empty()) {
        std::ofstream out(s.answeredPath);
        for (const auto& [uid, t] : total.answered) {
            out << uid << ' ' << t.nubi << ' ' << t.level << ' ' << t.exp << '\n';
        }
        out.close();
        answeredWritten = static_cast<bool>(out);
        std::printf("answered rewards: the last totals of %zu players in %s\n",
                    total.answered.size(), s.answeredPath.c_str());
    }
    if (server > 0) {
        const double rampCpu = rampDone.cpuSeconds - idle.cpuSeconds;
        std::printf("server during the ramp: cpu %.1f %% of one core, %.1f us per connection\n",
                    100.0 * rampCpu / rampSeconds, 1e6 * rampCpu / s.connections());
        const double cpu = 100.0 * (after.cpuSeconds - loaded.cpuSeconds) / measured;
        std::printf(
            "server: cpu %.1f %% of one core, rss %.1f MiB (%.1f MiB before the clients, "
            "%.2f KiB more per connection), peak rss %.1f MiB, descriptor limit %s\n",
            cpu, static_cast<double>(after.rssKiB) / 1024.0,
            static_cast<double>(idle.rssKiB) / 1024.0,
            total.connected > 0 ? static_cast<double>(loaded.rssKiB - idle.rssKiB) /
                                      static_cast<double>(total.connected)
                                : 0.0,
            static_cast<double>(after.peakKiB) / 1024.0, descriptorLimitOf(server).c_str());
        const double waited = after.runQueueSeconds - loaded.runQueueSeconds;
        const long slices = after.timeSlices - loaded.timeSlices;
        std::printf(
            "server network thread: waited %.2f s in all for a CPU while runnable "
            "(%.2f ms per time slice on average, %ld slices); machine load %s\n",
            waited, slices > 0 ? 1000.0 * waited / static_cast<double>(slices) : 0.0, slices,
            loadAverage().c_str());
        ::kill(server, SIGTERM);
        int status = 0;
        ::waitpid(server, &status, 0);
        const std::string log = dir + "/server.log";
        std::printf(
            "server stopped with status %d; its log: %ld descriptor-limit lines, %ld "
            "refused connections, %ld heartbeat time-outs\n",
            WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status),
            countLines(log, "out of file descriptors"), countLines(log, "connection refused"),
            countLines(log, "no heartbeat"));
    }
    std::printf("lost connections: %ld, failed connects: %ld, unknown messages: %ld\n",
                total.lostConnections, total.failedConnects, total.unknownMessages);
    // With --reconnect a lost connection is expected, one not back is not.
    const bool healthy =
        partsRead && answeredWritten && (s.reconnect || total.lostConnections == 0) &&
        total.notBack == 0 && total.failedConnects == 0 && total.unknownMessages == 0 &&
        total.connected >= s.connections() && (s.fights == 0 || total.fightsFinished > 0);
    if (healthy) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    } else {
        std::printf("kept the server's data and log in %s\n", dir.c_str());
    }
    return healthy ? 0 : 1;
}
