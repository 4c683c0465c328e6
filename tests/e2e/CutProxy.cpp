/*
 * Relays loopback TCP connections on one worker thread, which alone handles the socket pairs and,
 * while it runs, the listener. The test's calls only set an atomic flag and then write a byte to a
 * pipe, ending the worker's poll so that it acts at once. Each pass rebuilds the poll list,
 * honours a cut or a refusal first, and otherwise accepts and copies bytes.
 */
#include "CutProxy.h"

#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <string_view>

#include "tests/support/Loopback.h"

namespace e2e {

namespace {

/// Copies what `from` has to `to`; false when either side is done.
bool pump(int from, int to) {
    char buffer[4096];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    // Zero means the peer closed, negative an error; either ends the whole pair, so a half-close
    // stops both directions. Bytes beyond 4096 stay in the socket and the next poll reports them.
    if (n <= 0) {
        return false;
    }
    return mivo::test::sendAll(to, std::string_view(buffer, static_cast<std::size_t>(n)));
}

}  // namespace

CutProxy::CutProxy(int serverPort) : serverPort_(serverPort) {
    // Close-on-exec throughout: the clients the test starts later must not
    // inherit the listener, or it would stay open (and queue connections)
    // after refuse().
    unsigned short port = 0;
    listener_ = mivo::test::listenOnLoopback(port, 8);
    // On failure port_ stays 0 and no thread starts; the destructor copes with both.
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0) {
        return;
    }
    port_ = port;
    thread_ = std::thread([this] { run(); });
}

CutProxy::~CutProxy() {
    stop_ = true;
    if (wake_[1] >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], "x", 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    // Only after the join, since the worker polls these until it ends.
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CutProxy::cutAll() {
    // The flag goes before the byte: the other way round, the worker could drain the pipe, find no
    // flag and sleep on until another event or the 1000 ms timeout.
    cut_ = true;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], "c", 1);
}

void CutProxy::refuse() {
    // The worker clears this flag after closing the listener; the wait below watches for that, for
    // at most 2000 sleeps of 1 ms.
    refuse_ = true;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], "r", 1);
    // Returns once the listener is closed, so that a cut after it cannot be
    // followed by one more accepted connection.
    for (int i = 0; i < 2000 && refuse_.load(); ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void CutProxy::run() {
    std::vector<Pair> pairs;
    const auto closePair = [](const Pair& pair) {
        ::shutdown(pair.client, SHUT_RDWR);
        ::shutdown(pair.server, SHUT_RDWR);
        ::close(pair.client);
        ::close(pair.server);
    };
    while (!stop_) {
        std::vector<pollfd> fds;
        fds.push_back({wake_[0], POLLIN, 0});
        if (listener_ >= 0) {
            fds.push_back({listener_, POLLIN, 0});
        }
        for (const Pair& pair : pairs) {
            fds.push_back({pair.client, POLLIN, 0});
            fds.push_back({pair.server, POLLIN, 0});
        }
        if (::poll(fds.data(), fds.size(), 1000) < 0) {
            continue;
        }
        if ((fds[0].revents & POLLIN) != 0) {
            char drained[16];
            [[maybe_unused]] const ssize_t ignored = ::read(wake_[0], drained, sizeof drained);
        }
        if (cut_.exchange(false)) {
            for (const Pair& pair : pairs) {
                closePair(pair);
            }
            pairs.clear();
            // fds still names the descriptors just closed, so nothing below may use it.
            continue;
        }
        if (refuse_.load()) {
            if (listener_ >= 0) {
                ::close(listener_);
                listener_ = -1;
            }
            refuse_ = false;
            continue;
        }
        // Slot 0 is the pipe. With a listener in slot 1, pair i sits at 2 + 2i and 3 + 2i, so pair
        // 1 is at 4 and 5; without one, pairs start at slot 1.
        std::size_t next = 1;
        const std::size_t polled = pairs.size();  // the new one is polled next time
        if (listener_ >= 0) {
            if ((fds[next].revents & POLLIN) != 0) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server =
                    client >= 0 ? mivo::test::connectToLoopback(serverPort_.load()) : -1;
                if (server >= 0) {
                    pairs.push_back({client, server});
                    ++accepted_;
                } else if (client >= 0) {
                    ::close(client);
                }
            }
            ++next;
        }
        std::vector<Pair> kept;
        for (std::size_t i = 0; i < pairs.size(); ++i) {
            if (i >= polled) {
                kept.push_back(pairs[i]);
                continue;
            }
            const short fromClient = fds[next + 2 * i].revents;
            const short fromServer = fds[next + 2 * i + 1].revents;
            bool open = true;
            // Hangups and errors count too: they lead to recv, which reports the end.
            if (fromClient != 0) {
                open = pump(pairs[i].client, pairs[i].server);
            }
            if (open && fromServer != 0) {
                open = pump(pairs[i].server, pairs[i].client);
            }
            if (open) {
                kept.push_back(pairs[i]);
            } else {
                closePair(pairs[i]);
            }
        }
        pairs = std::move(kept);
    }
    for (const Pair& pair : pairs) {
        closePair(pair);
    }
}

}  // namespace e2e
