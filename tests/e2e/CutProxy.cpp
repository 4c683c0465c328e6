/*
 * Relays bytes between clients and the server with a single thread that sits in poll(). The
 * constructor opens the listener and the wake pipe and starts run(); the public calls then only
 * set an atomic flag and write a byte to the pipe, and run() does the closing itself. That keeps
 * the relayed pairs local to the thread, with no lock. The destructor touches the descriptors only
 * after joining the thread.
 */
#include "CutProxy.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>

namespace e2e {

namespace {

// Returns a connected socket that the caller must close, or -1 with nothing left open.
int connectTo(int port) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (fd >= 0 && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    if (fd >= 0) {
        ::close(fd);
    }
    return -1;
}

/// Copies what `from` has to `to`; false when either side is done.
bool pump(int from, int to) {
    char buffer[4096];
    const ssize_t n = ::recv(from, buffer, sizeof buffer, 0);
    if (n <= 0) {
        return false;
    }
    ssize_t sent = 0;
    // send() may take fewer bytes than offered, so the rest is sent again from where it stopped;
    // otherwise part of the stream would be lost. MSG_NOSIGNAL turns a closed peer into an error
    // return instead of a SIGPIPE that would end the test program.
    while (sent < n) {
        const ssize_t m =
            ::send(to, buffer + sent, static_cast<std::size_t>(n - sent), MSG_NOSIGNAL);
        if (m <= 0) {
            return false;
        }
        sent += m;
    }
    return true;
}

}  // namespace

CutProxy::CutProxy(int serverPort) : serverPort_(serverPort) {
    // Close-on-exec throughout: the clients the test starts later must not
    // inherit the listener, or it would stay open (and queue connections)
    // after refuse().
    listener_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    const int yes = 1;
    ::setsockopt(listener_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
    // The port stays 0, which lets the system choose a free one; getsockname() below then writes
    // the chosen port back into this struct.
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (listener_ < 0 || ::pipe2(wake_, O_CLOEXEC) != 0 ||
        ::bind(listener_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener_, 8) != 0 ||
        ::getsockname(listener_, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // port_ is still 0 and no thread runs, which is how a caller sees the failure. The
        // destructor copes with this half-built state.
        return;
    }
    port_ = ntohs(address.sin_port);
    thread_ = std::thread([this] { run(); });
}

CutProxy::~CutProxy() {
    // The flag goes first and the byte second, so that the thread finds the flag set when the byte
    // wakes it.
    stop_ = true;
    if (wake_[1] >= 0) {
        [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], "x", 1);
    }
    if (thread_.joinable()) {
        thread_.join();
    }
    for (int fd : {listener_, wake_[0], wake_[1]}) {
        if (fd >= 0) {
            ::close(fd);
        }
    }
}

void CutProxy::cutAll() {
    // Unlike refuse(), this does not wait: the pairs are closed when run() next gets round to the
    // flag.
    cut_ = true;
    [[maybe_unused]] const ssize_t ignored = ::write(wake_[1], "c", 1);
}

void CutProxy::refuse() {
    // run() sets the flag back to false after closing the listener, and that ends the wait below.
    // The 2000 sleeps of 1 ms limit it to roughly two seconds.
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
        // Rebuilt on every pass in a fixed order: the pipe, the listener while it is open, then
        // two entries for each pair. The index arithmetic below relies on this order.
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
            // Without emptying the pipe, every later poll() would return at once.
            [[maybe_unused]] const ssize_t ignored = ::read(wake_[0], drained, sizeof drained);
        }
        if (cut_.exchange(false)) {
            for (const Pair& pair : pairs) {
                closePair(pair);
            }
            pairs.clear();
            // The polled entries now refer to closed descriptors, so the pass must start over.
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
        std::size_t next = 1;
        const std::size_t polled = pairs.size();  // the new one is polled next time
        if (listener_ >= 0) {
            if ((fds[next].revents & POLLIN) != 0) {
                const int client = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
                const int server = client >= 0 ? connectTo(serverPort_) : -1;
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
            // A pair accepted in this pass has no entry in fds; reading one would run past the
            // end.
            if (i >= polled) {
                kept.push_back(pairs[i]);
                continue;
            }
            // With the listener open next is 2, so pair 0 uses entries 2 and 3 and pair 1 uses 4
            // and 5.
            const short fromClient = fds[next + 2 * i].revents;
            const short fromServer = fds[next + 2 * i + 1].revents;
            bool open = true;
            // Any event counts, not just readable data: on a hang-up or an error the recv() in
            // pump() fails or returns 0, and the pair is closed.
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
