// mivo-server-load: many game clients against a mivo-server on loopback.
// Idle players send a heartbeat every second and a request every few
// seconds; fighters play friend fights with rematches without end. Clients
// connect in parallel at a set rate and heartbeat from their first second,
// from several loopback source addresses and, when asked, several processes.
// It reports the latency of every kind of answer (median, 99th percentile,
// maximum) and the server's CPU and memory. Bounded in clients and time, and
// it talks to 127.0.0.x only.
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

struct Settings {
    std::string serverPath;  // start this mivo-server, or
    int port = 0;            // use the one already on 127.0.0.1:port, or
    std::vector<int> ports;  // several servers' (--port A,B,…): client process k uses port k mod n
    std::string database;    // the started server's --db (empty: its own SQLite file)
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

    int connections() const { return clients + 2 * fights; }
};

enum class Role { Player, Inviter, Invitee };

struct Pending {
    const char* tag;  // the answer expected
    Clock::time_point sent;
};

enum class State { Waiting, Connecting, Open, Lost };

struct Client {
    int fd = -1;
    State state = State::Waiting;
    Role role = Role::Player;
    int32_t uid = 0;
    int32_t partner = 0;
    uint32_t source = 0;  // IPv4 address to connect from, host order
    Clock::time_point connectAt;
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

struct Stats {
    std::map<std::string, std::vector<double>> ms;  // latency by kind of answer
    long fightsFinished = 0;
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
        fightsFinished += o.fightsFinished;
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

bool parseArgs(int argc, char** argv, Settings& s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--server") {
            s.serverPath = value;
        } else if (name == "--port") {
            for (const char* p = value;;) {
                char* end = nullptr;
                const long port = std::strtol(p, &end, 10);
                if (end == p || port < 1 || port > 65535 || (*end != ',' && *end != '\0')) {
                    return false;
                }
                s.ports.push_back(static_cast<int>(port));
                if (*end == '\0') {
                    break;
                }
                p = end + 1;
            }
            s.port = s.ports.empty() ? 0 : s.ports.front();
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
    if (s.sources == 0) {
        s.sources = 1 + s.connections() / 16000;
    }
    // The bounds that keep this a test tool.
    return (argc % 2 == 1) && (!s.serverPath.empty() || s.port > 0) && s.clients >= 0 &&
           s.clients <= 20000 && s.fights >= 0 && s.fights <= 2000 && s.seconds > 0 &&
           s.seconds <= 600 && s.requestInterval > 0 && s.threads >= 1 && s.threads <= 32 &&
           s.processes >= 1 && s.processes <= 8 && s.sources >= 1 && s.sources <= 16 &&
           s.ramp >= 10 && s.ramp <= 100000 && s.warmup >= 0 && s.warmup <= 60 && s.clearMs >= 2 &&
           s.clearMs <= 10000;
}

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
    const int highest =
        static_cast<int>(std::min<rlim_t>(static_cast<rlim_t>(count), limit.rlim_cur - 1));
    const int probe = ::fcntl(STDERR_FILENO, F_DUPFD_CLOEXEC, highest);
    if (probe >= 0) {
        ::close(probe);
    }
}

/// A non-blocking connect from `source` to 127.0.0.1:port; -1 when it
/// failed at once.
int startConnect(uint32_t source, int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC | SOCK_NONBLOCK, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Let connect() pick the port, so each source address has its own range.
    ::setsockopt(fd, IPPROTO_IP, IP_BIND_ADDRESS_NO_PORT, &one, sizeof one);
    sockaddr_in from{};
    from.sin_family = AF_INET;
    from.sin_addr.s_addr = htonl(source);
    sockaddr_in to{};
    to.sin_family = AF_INET;
    to.sin_port = htons(static_cast<uint16_t>(port));
    to.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::bind(fd, reinterpret_cast<sockaddr*>(&from), sizeof from) != 0 ||
        (::connect(fd, reinterpret_cast<sockaddr*>(&to), sizeof to) != 0 && errno != EINPROGRESS)) {
        ::close(fd);
        return -1;
    }
    return fd;
}

Clock::duration seconds(double s) {
    return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
}

class Worker {
  public:
    Worker(const Settings& settings, int port, uint64_t seed)
        : settings_(settings), port_(port), random_(seed) {}

    void add(Role role, int32_t uid, int32_t partner, uint32_t source,
             Clock::time_point connectAt) {
        auto c = std::make_unique<Client>();
        c->role = role;
        c->uid = uid;
        c->partner = partner;
        c->source = source;
        c->connectAt = connectAt;
        clients_.push_back(std::move(c));
    }

    void run(Clock::time_point measureFrom, Clock::time_point end) {
        measureFrom_ = measureFrom;
        end_ = end;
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
        }
        ::close(epoll_);
    }

    Stats& stats() { return stats_; }

  private:
    void connectDue(Clock::time_point now) {
        while (nextToConnect_ < clients_.size() && clients_[nextToConnect_]->connectAt <= now) {
            Client& c = *clients_[nextToConnect_++];
            c.fd = startConnect(c.source, port_);
            if (c.fd < 0) {
                ++stats_.failedConnects;
                c.state = State::Lost;
                continue;
            }
            c.state = State::Connecting;
            epoll_event event{};
            event.events = EPOLLIN | EPOLLOUT;
            event.data.ptr = &c;
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c.fd, &event);
        }
    }

    void onEvent(Client& c, uint32_t events) {
        if (c.state == State::Connecting) {
            int error = 0;
            socklen_t size = sizeof error;
            ::getsockopt(c.fd, SOL_SOCKET, SO_ERROR, &error, &size);
            if (error != 0 || (events & (EPOLLERR | EPOLLHUP)) != 0) {
                ++stats_.failedConnects;
                drop(c);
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
        c.nextRequest = c.role == Role::Player && !settings_.keyLogins
                            ? now + seconds(spread(random_) * settings_.requestInterval * 2)
                            : Clock::time_point::max();
    }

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
            if (n <= 0) {
                break;  // try again on the next tick
            }
            c.out.erase(0, static_cast<std::size_t>(n));
        }
    }

    void drop(Client& c) {
        ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
        c.state = State::Lost;
    }

    void lose(Client& c) {
        if (c.state == State::Open) {
            ++stats_.lostConnections;
            drop(c);
        }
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
        c.in.erase(0, offset);
    }

    void sample(const char* kind, Clock::time_point sent) {
        const auto now = Clock::now();
        // Logins happen during the ramp: all of them count.
        const bool measured = sent >= measureFrom_ && now < end_;
        if (measured || kind == kLogin) {
            const double ms = std::chrono::duration<double, std::milli>(now - sent).count();
            stats_.ms[kind].push_back(ms);
            auto& timeline = kind == kLogin ? stats_.logins : stats_.timeline;
            timeline.emplace_back(
                std::chrono::duration<float, std::milli>(now - measureFrom_).count(),
                static_cast<float>(ms));
        }
    }

    void onMessage(Client& c, const Message& m) {
        if (m.tag == "<#CHALLENGE#>" && m.texts.size() == 1) {
            const DeviceSecret key = deviceKeyOf(c.uid);
            std::string signature(crypto_sign_BYTES, '\0');
            const std::string message =
                mivo::servertest::loginMessage(m.t(0), "127.0.0.1:" + std::to_string(port_), c.uid);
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
        if (m.tag == kLogin && settings_.keyLogins && c.role == Role::Player) {
            // Requests wait for the login, which takes three round trips.
            std::uniform_real_distribution<double> spread(0.0, 1.0);
            c.nextRequest = Clock::now() + seconds(spread(random_) * settings_.requestInterval * 2);
        }
        if (!c.pending.empty() && m.tag == c.pending.front().tag) {
            sample(c.pending.front().tag, c.pending.front().sent);
            c.pending.pop_front();
        }
        if (m.tag == kLogin && c.role == Role::Inviter) {
            send(c, encodeRequest("<#FIGHT#>", {c.partner}), "<#FIGHT_APPLY_WAIT#>");
        } else if (m.tag == "<#FIGHT_APPLY#>" && c.role == Role::Invitee) {
            send(c, encodeRequest("<#FIGHT_AGREE#>", {m.i(0)}), nullptr);
        } else if (m.tag == "<#FIGHT_BEGIN#>" || m.tag == "<#FIGHT_BEGIN_INGAME#>") {
            c.cleared = 0;
            c.awaitingClear = false;
            send(c, encodeRequest("<#READY_TO_FINISH#>"), nullptr);
        } else if (m.tag == "<#GAME_START#>") {
            c.playing = true;
            scheduleClear(c);
        } else if (m.tag == kClear) {
            const int32_t mine = m.i(0) == c.uid ? m.i(1) : m.i(3);
            if (c.awaitingClear && mine == c.cleared) {
                sample(kClear, c.clearSent);
                c.awaitingClear = false;
            }
        } else if (m.tag == "<#BATTLE_RESULT#>") {
            c.playing = false;
            c.nextRequest = Clock::time_point::max();
            if (c.role == Role::Inviter) {
                ++stats_.fightsFinished;
                send(c, encodeRequest("<#FIGHT_IN_GAME#>", {c.partner}), nullptr);
            }
        } else if (m.tag == "<#FIGHT_APPLY_INGAME#>" && c.role == Role::Invitee) {
            ++stats_.rematches;
            send(c, encodeRequest("<#FIGHT_AGREE_INGAME#>", {m.i(0)}), nullptr);
        } else if (m.tag == "<#FIGHT_UN_AGREE#>" && c.role == Role::Inviter) {
            // The partner was not online yet: ask again a little later.
            c.nextRequest = Clock::now() + std::chrono::milliseconds(200);
            c.partner = -c.partner;
        }
    }

    void scheduleClear(Client& c) {
        std::uniform_int_distribution<int> pace(settings_.clearMs / 2, settings_.clearMs * 3 / 2);
        c.nextRequest = Clock::now() + std::chrono::milliseconds(pace(random_));
    }

    void tick(Clock::time_point now) {
        connectDue(now);
        for (auto& cp : clients_) {
            Client& c = *cp;
            if (c.state != State::Open) {
                continue;
            }
            if (!c.out.empty()) {
                send(c, {}, nullptr);
            }
            if (now >= c.nextHeartbeat) {
                send(c, encodeRequest("<-jump->"), nullptr);
                c.nextHeartbeat += std::chrono::seconds(1);
            }
            if (now < c.nextRequest) {
                continue;
            }
            if (c.role == Role::Player) {
                playerRequest(c);
                std::exponential_distribution<double> gap(1.0 / settings_.requestInterval);
                c.nextRequest =
                    now + seconds(std::min(gap(random_), 4 * settings_.requestInterval));
            } else if (c.role == Role::Inviter && c.partner < 0) {
                c.partner = -c.partner;
                send(c, encodeRequest("<#FIGHT#>", {c.partner}), "<#FIGHT_APPLY_WAIT#>");
                c.nextRequest = Clock::time_point::max();
            } else if (c.playing && c.cleared < 35) {
                ++c.cleared;
                c.clearSent = now;
                c.awaitingClear = true;
                send(c, encodeRequest("<#ADD_POINT#>"), nullptr);
                scheduleClear(c);
            } else {
                c.nextRequest = now + std::chrono::milliseconds(100);
            }
        }
    }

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
            send(c, encodeRequest("<#JIANGLI#>", {r % 2}), "<#RESULT#>");
        }
    }

    const Settings& settings_;
    int port_;
    std::mt19937_64 random_;
    std::vector<std::unique_ptr<Client>> clients_;  // in the order they connect
    std::size_t nextToConnect_ = 0;
    int epoll_ = -1;
    Clock::time_point measureFrom_;
    Clock::time_point end_;
    Stats stats_;
};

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
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        std::istringstream fields(text.substr(close + 2));
        std::vector<std::string> f;
        for (std::string field; fields >> field;) {
            f.push_back(field);
        }
        if (f.size() > 13) {
            const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
            u.cpuSeconds = (std::atof(f[11].c_str()) + std::atof(f[12].c_str())) / ticks;
        }
    }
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

double percentile(const std::vector<double>& sorted, double p) {
    if (sorted.empty()) {
        return 0;
    }
    return sorted[static_cast<std::size_t>(p * static_cast<double>(sorted.size() - 1))];
}

pid_t startServer(const Settings& s, const std::string& dir, int& port) {
    const std::string seed = dir + "/seed.txt";
    {
        std::ofstream out(seed);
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
            out << "key " << kFirstPlayerUid + k << " " << publicKeyHex(kFirstPlayerUid + k)
                << "\n";
        }
        for (int f = 0; s.keyLogins && f < 2 * s.fights; ++f) {
            out << "key " << kFirstFighterUid + f << " " << publicKeyHex(kFirstFighterUid + f)
                << "\n";
        }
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

struct Plan {
    Role role;
    int32_t uid;
    int32_t partner;
};

/// Every client in the order they connect: fight pairs spread among the
/// players, each invitee just before its inviter.
std::vector<Plan> connectOrder(const Settings& s) {
    std::vector<Plan> order;
    order.reserve(static_cast<std::size_t>(s.connections()));
    const int every = s.fights > 0 ? std::max(1, s.clients / s.fights) : 0;
    int fight = 0;
    for (int k = 0; k < s.clients || fight < s.fights; ++k) {
        if (fight < s.fights && (k >= s.clients || k % every == 0)) {
            const int32_t a = kFirstFighterUid + 2 * fight++;
            order.push_back({Role::Invitee, a + 1, a});
            order.push_back({Role::Inviter, a, a + 1});
        }
        if (k < s.clients) {
            order.push_back({Role::Player, kFirstPlayerUid + k, 0});
        }
    }
    return order;
}

/// Run this process's share of the clients; its threads' figures merged.
Stats runShare(const Settings& s, int port, int process, Clock::time_point start,
               Clock::time_point measureFrom, Clock::time_point end) {
    std::vector<std::unique_ptr<Worker>> workers;
    workers.reserve(static_cast<std::size_t>(s.threads));
    for (int t = 0; t < s.threads; ++t) {
        workers.push_back(
            std::make_unique<Worker>(s, port, 1000 + static_cast<uint64_t>(process * 100 + t)));
    }
    const std::vector<Plan> order = connectOrder(s);
    for (std::size_t g = 0; g < order.size(); ++g) {
        if (static_cast<int>(g % static_cast<std::size_t>(s.processes)) != process) {
            continue;
        }
        const std::size_t local = g / static_cast<std::size_t>(s.processes);
        Worker& w = *workers[local % static_cast<std::size_t>(s.threads)];
        const uint32_t source =
            INADDR_LOOPBACK + static_cast<uint32_t>(g % static_cast<std::size_t>(s.sources));
        w.add(order[g].role, order[g].uid, order[g].partner, source,
              start + seconds(static_cast<double>(g) / s.ramp));
    }
    std::vector<std::thread> threads;
    threads.reserve(workers.size());
    for (auto& w : workers) {
        threads.emplace_back([&, wp = w.get()] { wp->run(measureFrom, end); });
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
        << st.cpuSeconds << ' ' << st.waitSeconds << ' ' << st.busiestThreadSeconds << '\n';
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
          st.busiestThreadSeconds)) {
        return false;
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
    std::size_t count = 0;
    while (in >> kind >> count) {
        auto& v = st.ms[kind];
        v.resize(count);
        for (double& x : v) {
            in >> x;
        }
    }
    return true;
}

long countLines(const std::string& path, const std::string& text) {
    std::ifstream in(path);
    long n = 0;
    for (std::string line; std::getline(in, line);) {
        n += line.find(text) != std::string::npos ? 1 : 0;
    }
    return n;
}

void printLatencies(Stats& total, double measured) {
    std::printf("%-24s %9s %8s %9s %9s %9s\n", "answer", "count", "per s", "p50 ms", "p99 ms",
                "max ms");
    std::vector<double> all;
    for (auto& [kind, v] : total.ms) {
        std::sort(v.begin(), v.end());
        const bool login = kind == kLogin;
        std::printf("%-24s %9zu %8.0f %9.3f %9.3f %9.3f\n",
                    login ? "<#OK#> (login, ramp)"
                          : (kind == kClear ? "<#NOW_COUNT#> (clear)" : kind.c_str()),
                    v.size(), login ? 0.0 : static_cast<double>(v.size()) / measured,
                    percentile(v, 0.5), percentile(v, 0.99), percentile(v, 1.0));
        if (!login) {
            all.insert(all.end(), v.begin(), v.end());
        }
    }
    std::sort(all.begin(), all.end());
    std::printf("%-24s %9zu %8.0f %9.3f %9.3f %9.3f\n", "all measured", all.size(),
                static_cast<double>(all.size()) / measured, percentile(all, 0.5),
                percentile(all, 0.99), percentile(all, 1.0));
}

/// Whether the slow answers are spread over the run or bunched in stalls:
/// the measured window in 100 ms slices, the slices whose slowest answer
/// passed 2 and 5 ms, and the worst slices with when they were.
void printStalls(const Stats& total, double measured, const std::string& timelinePath) {
    constexpr double kSliceMs = 100.0;
    const auto slices = static_cast<std::size_t>(measured * 1000.0 / kSliceMs) + 1;
    std::vector<float> worst(slices, 0.0F);
    std::vector<long> slow(slices, 0);
    for (const auto& [at, ms] : total.timeline) {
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
                     "usage: mivo-server-load (--server PATH [--db URI] | --port N[,N…]) "
                     "[--clients N<=20000] [--fights N<=2000] [--duration S<=600] "
                     "[--request-interval S] [--clear-ms MS] [--threads N<=32] "
                     "[--processes N<=8] [--sources N<=16] [--ramp PER_S] [--warmup S] "
                     "[--accounts new|existing] [--login open|keys] [--timeline FILE]\n");
        return 2;
    }
    raiseDescriptorLimit();
    growDescriptorTable(s.connections() / s.processes + 64);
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
    }
    const ProcessUsage idle = server > 0 ? usageOf(server) : ProcessUsage{};

    const auto start = Clock::now() + std::chrono::milliseconds(200);
    const double rampSeconds = s.connections() / s.ramp;
    const auto measureFrom = start + seconds(rampSeconds + s.warmup);
    const auto end = measureFrom + seconds(s.seconds);

    // The client processes fork before any thread exists.
    std::vector<pid_t> children;
    for (int p = 1; p < s.processes; ++p) {
        const pid_t child = ::fork();
        if (child == 0) {
            growDescriptorTable(s.connections() / s.processes + 64);
            const int target =
                s.ports.size() > 1 ? s.ports[static_cast<std::size_t>(p) % s.ports.size()] : port;
            const Stats mine = runShare(s, target, p, start, measureFrom, end);
            writeStats(mine, dir + "/part-" + std::to_string(p));
            ::_exit(0);
        }
        children.push_back(child);
    }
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
    Stats total = runShare(s, port, 0, start, measureFrom, end);
    sampler.join();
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
    std::printf("connected: %ld of %d\n", total.connected, s.connections());
    printLatencies(total, measured);
    printStalls(total, measured, s.timeline);
    std::printf(
        "load tool: cpu %.1f %% of one core over %d threads (busiest thread %.1f %%), waited "
        "%.2f s in all for a CPU while runnable\n",
        100.0 * total.cpuSeconds / measured, s.processes * s.threads,
        100.0 * total.busiestThreadSeconds / measured, total.waitSeconds);
    std::printf("fights finished: %ld, rematches: %ld\n", total.fightsFinished, total.rematches);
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
    const bool healthy = partsRead && total.lostConnections == 0 && total.failedConnects == 0 &&
                         total.unknownMessages == 0 && total.connected == s.connections() &&
                         (s.fights == 0 || total.fightsFinished > 0);
    if (healthy) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    } else {
        std::printf("kept the server's data and log in %s\n", dir.c_str());
    }
    return healthy ? 0 : 1;
}
