// mivo-server-load: many game clients against a mivo-server on loopback.
// Idle players send a heartbeat every second and a request every few
// seconds; fighters play friend fights with rematches without end. It
// reports answer latency (median, 99th percentile) and the server's CPU and
// memory. Bounded in clients and time, and it talks to 127.0.0.1 only.
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <deque>
#include <filesystem>
#include <fstream>
#include <memory>
#include <random>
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

#include "WireClient.h"

namespace {

using Clock = std::chrono::steady_clock;
using mivo::servertest::DecodeStatus;
using mivo::servertest::encodeRequest;
using mivo::servertest::Message;

constexpr int32_t kFirstPlayerUid = 100001;
constexpr int32_t kFirstFighterUid = 500001;

struct Settings {
    std::string serverPath;  // start this mivo-server, or
    int port = 0;            // use the one already on 127.0.0.1:port
    int clients = 2000;
    int fights = 200;
    double seconds = 30.0;
    double requestInterval = 3.0;  // mean seconds between an idle player's requests
    int threads = 4;
    int clearMs = 600;  // mean time between a fighter's clears
};

enum class Role { Player, Inviter, Invitee };

struct Pending {
    std::string tag;  // the answer expected
    Clock::time_point sent;
};

struct Client {
    int fd = -1;
    Role role = Role::Player;
    int32_t uid = 0;
    int32_t partner = 0;
    std::string in;
    std::string out;
    std::deque<Pending> pending;  // answers expected, in order
    Clock::time_point nextHeartbeat;
    Clock::time_point nextRequest;
    bool playing = false;
    int32_t cleared = 0;
    Clock::time_point clearSent;
    bool awaitingClear = false;
    bool lost = false;
};

struct Stats {
    std::vector<double> requestMs;
    std::vector<double> clearMs;
    long fightsFinished = 0;
    long rematches = 0;
    long lostConnections = 0;
    long unknownMessages = 0;
};

bool parseArgs(int argc, char** argv, Settings& s) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string name = argv[i];
        const char* value = argv[i + 1];
        if (name == "--server") {
            s.serverPath = value;
        } else if (name == "--port") {
            s.port = std::atoi(value);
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
        } else {
            return false;
        }
    }
    // The bounds that keep this a test tool.
    return (argc % 2 == 1) && (!s.serverPath.empty() || s.port > 0) && s.clients >= 0 &&
           s.clients <= 20000 && s.fights >= 0 && s.fights <= 2000 && s.seconds > 0 &&
           s.seconds <= 600 && s.requestInterval > 0 && s.threads >= 1 && s.threads <= 32 &&
           s.clearMs >= 2 && s.clearMs <= 10000;
}

void raiseDescriptorLimit() {
    rlimit limit{};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0) {
        limit.rlim_cur = limit.rlim_max;
        setrlimit(RLIMIT_NOFILE, &limit);
    }
}

int connectLoopback(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    int one = 1;
    ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        ::close(fd);
        return -1;
    }
    ::fcntl(fd, F_SETFL, ::fcntl(fd, F_GETFL) | O_NONBLOCK);
    return fd;
}

class Worker {
  public:
    Worker(const Settings& settings, int port, uint64_t seed)
        : settings_(settings), port_(port), random_(seed) {}

    void add(Role role, int32_t uid, int32_t partner) {
        auto c = std::make_unique<Client>();
        c->role = role;
        c->uid = uid;
        c->partner = partner;
        clients_.push_back(std::move(c));
    }

    bool connectAll() {
        epoll_ = ::epoll_create1(EPOLL_CLOEXEC);
        const auto now = Clock::now();
        std::uniform_real_distribution<double> spread(0.0, 1.0);
        for (auto& c : clients_) {
            c->fd = connectLoopback(port_);
            if (c->fd < 0) {
                return false;
            }
            epoll_event event{};
            event.events = EPOLLIN;
            event.data.ptr = c.get();
            ::epoll_ctl(epoll_, EPOLL_CTL_ADD, c->fd, &event);
            send(*c, encodeRequest("<#CONNECT#>", {c->uid}), "<#OK#>");
            c->nextHeartbeat =
                now + std::chrono::milliseconds(static_cast<int>(spread(random_) * 1000));
            c->nextRequest = now + seconds(spread(random_) * settings_.requestInterval * 2);
        }
        return true;
    }

    void run(Clock::time_point measureFrom, Clock::time_point end) {
        measureFrom_ = measureFrom;
        for (auto& c : clients_) {
            if (c->role == Role::Inviter) {
                send(*c, encodeRequest("<#FIGHT#>", {c->partner}), "<#FIGHT_APPLY_WAIT#>");
            }
        }
        epoll_event events[256];
        while (Clock::now() < end) {
            const int n = ::epoll_wait(epoll_, events, 256, 5);
            for (int k = 0; k < n; ++k) {
                readFrom(*static_cast<Client*>(events[k].data.ptr));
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
    static Clock::duration seconds(double s) {
        return std::chrono::duration_cast<Clock::duration>(std::chrono::duration<double>(s));
    }

    void send(Client& c, const std::string& bytes, const char* expect) {
        if (c.lost) {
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

    void lose(Client& c) {
        if (!c.lost) {
            c.lost = true;
            ++stats_.lostConnections;
            ::epoll_ctl(epoll_, EPOLL_CTL_DEL, c.fd, nullptr);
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
                lose(c);
            }
            break;
        }
        std::size_t offset = 0;
        while (true) {
            Message m;
            std::size_t used = 0;
            const DecodeStatus status =
                mivo::servertest::decodeMessage(std::string_view(c.in).substr(offset), m, used);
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

    void sample(std::vector<double>& into, Clock::time_point sent) {
        if (sent >= measureFrom_) {
            into.push_back(std::chrono::duration<double, std::milli>(Clock::now() - sent).count());
        }
    }

    void onMessage(Client& c, const Message& m) {
        if (!c.pending.empty() && c.pending.front().tag == m.tag) {
            sample(stats_.requestMs, c.pending.front().sent);
            c.pending.pop_front();
        }
        if (m.tag == "<#FIGHT_APPLY#>" && c.role == Role::Invitee) {
            send(c, encodeRequest("<#FIGHT_AGREE#>", {m.i(0)}), nullptr);
        } else if (m.tag == "<#FIGHT_BEGIN#>" || m.tag == "<#FIGHT_BEGIN_INGAME#>") {
            c.cleared = 0;
            c.awaitingClear = false;
            send(c, encodeRequest("<#READY_TO_FINISH#>"), nullptr);
        } else if (m.tag == "<#GAME_START#>") {
            c.playing = true;
            scheduleClear(c);
        } else if (m.tag == "<#NOW_COUNT#>") {
            const int32_t mine = m.i(0) == c.uid ? m.i(1) : m.i(3);
            if (c.awaitingClear && mine == c.cleared) {
                sample(stats_.clearMs, c.clearSent);
                c.awaitingClear = false;
            }
        } else if (m.tag == "<#BATTLE_RESULT#>") {
            c.playing = false;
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
        for (auto& cp : clients_) {
            Client& c = *cp;
            if (c.lost) {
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
    std::vector<std::unique_ptr<Client>> clients_;
    int epoll_ = -1;
    Clock::time_point measureFrom_;
    Stats stats_;
};

struct ProcessUsage {
    double cpuSeconds = 0;
    long rssKiB = 0;
    long peakKiB = 0;
};

ProcessUsage usageOf(pid_t pid) {
    ProcessUsage u;
    std::ifstream stat("/proc/" + std::to_string(pid) + "/stat");
    std::string text((std::istreambuf_iterator<char>(stat)), std::istreambuf_iterator<char>());
    const auto close = text.rfind(')');
    if (close != std::string::npos) {
        std::vector<std::string> fields;
        std::string field;
        for (char ch : text.substr(close + 2)) {
            if (ch == ' ') {
                fields.push_back(field);
                field.clear();
            } else {
                field += ch;
            }
        }
        if (fields.size() > 13) {
            const double ticks = static_cast<double>(sysconf(_SC_CLK_TCK));
            u.cpuSeconds = (std::atof(fields[11].c_str()) + std::atof(fields[12].c_str())) / ticks;
        }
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

double percentile(std::vector<double>& v, double p) {
    if (v.empty()) {
        return 0;
    }
    std::sort(v.begin(), v.end());
    const auto index = static_cast<std::size_t>(p * static_cast<double>(v.size() - 1));
    return v[index];
}

pid_t startServer(const Settings& s, const std::string& dir, int& port) {
    const std::string seed = dir + "/seed.txt";
    {
        std::ofstream out(seed);
        for (int f = 0; f < s.fights; ++f) {
            out << "friends " << kFirstFighterUid + 2 * f << " " << kFirstFighterUid + 2 * f + 1
                << "\n";
        }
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
        // Thousands of players from one address, logging in at once, and
        // fighters whose clears are timed to measure answers, not rewards.
        ::execl(s.serverPath.c_str(), s.serverPath.c_str(), "--port", "0", "--http-port", "0",
                "--https-port", "0", "--data-dir", dir.c_str(), "--seed", seed.c_str(),
                "--max-pending-per-address", "1000000", "--new-accounts-per-address", "0",
                "--max-connections", "1000000", "--min-match-seconds", "0", "--min-clear-ms", "0",
                static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ::close(pipeFds[1]);
    std::string line;
    char ch = 0;
    pollfd p{pipeFds[0], POLLIN, 0};
    while (line.find('\n') == std::string::npos && ::poll(&p, 1, 10000) > 0 &&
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

}  // namespace

int main(int argc, char** argv) {
    Settings s;
    if (!parseArgs(argc, argv, s)) {
        std::fprintf(stderr,
                     "usage: mivo-server-load (--server PATH | --port N) [--clients N<=20000] "
                     "[--fights N<=2000] [--duration S<=600] [--request-interval S] "
                     "[--clear-ms MS] [--threads N]\n");
        return 2;
    }
    raiseDescriptorLimit();
    char dirPattern[] = "/tmp/mivo-server-load-XXXXXX";
    const std::string dir = ::mkdtemp(dirPattern);
    pid_t server = -1;
    int port = s.port;
    if (!s.serverPath.empty()) {
        server = startServer(s, dir, port);
        if (server < 0) {
            std::fprintf(stderr, "mivo-server-load: the server did not start\n");
            return 1;
        }
    }

    std::vector<std::unique_ptr<Worker>> workers;
    for (int t = 0; t < s.threads; ++t) {
        workers.push_back(std::make_unique<Worker>(s, port, 1000 + static_cast<uint64_t>(t)));
    }
    for (int k = 0; k < s.clients; ++k) {
        workers[static_cast<std::size_t>(k % s.threads)]->add(Role::Player, kFirstPlayerUid + k, 0);
    }
    for (int f = 0; f < s.fights; ++f) {
        const int32_t a = kFirstFighterUid + 2 * f;
        Worker& w = *workers[static_cast<std::size_t>(f % s.threads)];
        w.add(Role::Invitee, a + 1, a);  // logs in first, so the invitation finds it
        w.add(Role::Inviter, a, a + 1);
    }
    const auto connectStart = Clock::now();
    for (auto& w : workers) {
        if (!w->connectAll()) {
            std::fprintf(stderr, "mivo-server-load: connect failed\n");
            if (server > 0) {
                ::kill(server, SIGKILL);
            }
            return 1;
        }
    }
    const double connectSeconds =
        std::chrono::duration<double>(Clock::now() - connectStart).count();
    // Measure after a short warm-up in which every client has logged in.
    const auto measureFrom = Clock::now() + std::chrono::seconds(2);
    const auto end = Clock::now() + std::chrono::duration_cast<Clock::duration>(
                                        std::chrono::duration<double>(s.seconds));
    ProcessUsage before;
    std::thread sampler([&] {
        std::this_thread::sleep_until(measureFrom);
        if (server > 0) {
            before = usageOf(server);
        }
    });
    std::vector<std::thread> threads;
    for (auto& w : workers) {
        threads.emplace_back([&, wp = w.get()] { wp->run(measureFrom, end); });
    }
    for (auto& t : threads) {
        t.join();
    }
    sampler.join();
    const double measured = std::chrono::duration<double>(end - measureFrom).count();
    ProcessUsage after;
    if (server > 0) {
        after = usageOf(server);
    }

    Stats total;
    for (auto& w : workers) {
        Stats& st = w->stats();
        total.requestMs.insert(total.requestMs.end(), st.requestMs.begin(), st.requestMs.end());
        total.clearMs.insert(total.clearMs.end(), st.clearMs.begin(), st.clearMs.end());
        total.fightsFinished += st.fightsFinished;
        total.rematches += st.rematches;
        total.lostConnections += st.lostConnections;
        total.unknownMessages += st.unknownMessages;
    }
    std::vector<double> all = total.requestMs;
    all.insert(all.end(), total.clearMs.begin(), total.clearMs.end());
    std::printf(
        "mivo-server-load: %d players + %d fighters (%d fights), %.1f s measured, "
        "connected in %.2f s\n",
        s.clients, 2 * s.fights, s.fights, measured, connectSeconds);
    std::printf(
        "requests answered: %zu (%.0f/s), latency median %.3f ms, p99 %.3f ms, max %.3f ms\n",
        total.requestMs.size(), static_cast<double>(total.requestMs.size()) / measured,
        percentile(total.requestMs, 0.5), percentile(total.requestMs, 0.99),
        percentile(total.requestMs, 1.0));
    std::printf(
        "fight clears answered: %zu (%.0f/s), latency median %.3f ms, p99 %.3f ms, "
        "max %.3f ms\n",
        total.clearMs.size(), static_cast<double>(total.clearMs.size()) / measured,
        percentile(total.clearMs, 0.5), percentile(total.clearMs, 0.99),
        percentile(total.clearMs, 1.0));
    std::printf("all answers: median %.3f ms, p99 %.3f ms\n", percentile(all, 0.5),
                percentile(all, 0.99));
    std::printf("fights finished: %ld, rematches: %ld\n", total.fightsFinished, total.rematches);
    if (server > 0) {
        std::printf("server: cpu %.1f %% of one core, rss %.1f MiB, peak rss %.1f MiB\n",
                    100.0 * (after.cpuSeconds - before.cpuSeconds) / measured,
                    static_cast<double>(after.rssKiB) / 1024.0,
                    static_cast<double>(after.peakKiB) / 1024.0);
        ::kill(server, SIGTERM);
        int status = 0;
        ::waitpid(server, &status, 0);
        std::printf("server stopped with status %d\n",
                    WIFEXITED(status) ? WEXITSTATUS(status) : 128 + WTERMSIG(status));
    }
    std::printf("lost connections: %ld, unknown messages: %ld\n", total.lostConnections,
                total.unknownMessages);
    const bool healthy = total.lostConnections == 0 && total.unknownMessages == 0 &&
                         !total.requestMs.empty() && (s.fights == 0 || total.fightsFinished > 0);
    if (healthy) {
        std::error_code ignored;
        std::filesystem::remove_all(dir, ignored);
    } else {
        std::printf("kept the server's data and log in %s\n", dir.c_str());
    }
    return healthy ? 0 : 1;
}
