/*
 * Plays the server over real loopback sockets, with the test deciding each byte. The constructor
 * opens the listener, accept() takes a client from it, and reading and sending then work on that
 * one client until it is closed or replaced. A descriptor of -1 means closed, which turns later
 * reads and sends into no-ops. Failures show up as false or short results rather than exceptions.
 */
#include "ScriptedPeer.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstring>

namespace nettest {

std::string I(std::int32_t value) {
    // Shifting an unsigned copy keeps negative values well defined. The low byte goes first:
    // 0x01020304 becomes 04 03 02 01, and -1 becomes four FF bytes.
    auto v = static_cast<std::uint32_t>(value);
    std::string out(4, '\0');
    for (int i = 0; i < 4; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>((v >> (8 * i)) & 0xFF);
    }
    return out;
}

// The prefix counts bytes, not characters, and excludes itself: "<#OK#>" yields 06 00 00 00 and
// then six bytes.
std::string T(const std::string& text) {
    return I(static_cast<std::int32_t>(text.size())) + text;
}

namespace {
std::string hex(const std::string& bytes) {
    std::string out;
    char b[4];
    // Taking each byte as unsigned keeps 0xFF at two digits; a negative char would be widened and
    // printed as ffffffff.
    for (unsigned char c : bytes) {
        std::snprintf(b, sizeof b, "%02x ", c);
        out += b;
    }
    return out;
}
}  // namespace

int listenOnLoopback(unsigned short& port) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port, which getsockname() reads back below.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Without the bind, listen() would pick a port on every interface.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, 16) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close() may overwrite errno, which the constructor prints.
        int saved = errno;
        ::close(listener);
        errno = saved;
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

ScriptedPeer::ScriptedPeer() {
    listener_ = listenOnLoopback(port_);
    if (listener_ < 0) {
        ADD_FAILURE() << "scripted peer cannot listen on loopback: " << std::strerror(errno);
    }
}

ScriptedPeer::~ScriptedPeer() {
    closeClient();
    stopListening();
}

bool ScriptedPeer::accept(std::chrono::milliseconds timeout) {
    closeClient();
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
        return false;
    }
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
}

std::string ScriptedPeer::read(std::size_t count, std::chrono::milliseconds timeout) {
    std::string out;
    // One deadline covers the whole call, so bytes that trickle in do not extend the wait.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count && client_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{client_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) {
            break;
        }
        char buffer[65536];
        // Asks for no more than is still missing, so bytes of a following message stay in the
        // socket for the next read.
        std::size_t want = std::min(sizeof buffer, count - out.size());
        ssize_t n = ::recv(client_, buffer, want, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

::testing::AssertionResult ScriptedPeer::expect(const std::string& bytes) {
    std::string got = read(bytes.size());
    if (got == bytes) {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure()
           << "expected [" << hex(bytes) << "] got [" << hex(got) << "]";
}

bool ScriptedPeer::clientClosed(std::chrono::milliseconds timeout) {
    pollfd p{client_, POLLIN, 0};
    if (client_ < 0 || ::poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
        return false;
    }
    char c;
    // Peeking consumes nothing. Only an orderly end returns 0; unread data or a reset gives false.
    return ::recv(client_, &c, 1, MSG_PEEK) == 0;
}

void ScriptedPeer::send(const std::string& bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size() && client_ >= 0) {
        // MSG_NOSIGNAL turns a write to a closed connection into an error instead of SIGPIPE. A
        // partial write continues from `sent`.
        ssize_t n = ::send(client_, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return;
        }
        sent += static_cast<std::size_t>(n);
    }
}

void ScriptedPeer::closeClient(bool reset) {
    if (client_ < 0) {
        return;
    }
    if (reset) {
        // Lingering with a zero timeout makes close() abort the connection with a reset instead of
        // the usual orderly end.
        linger l{1, 0};
        ::setsockopt(client_, SOL_SOCKET, SO_LINGER, &l, sizeof l);
    }
    ::close(client_);
    client_ = -1;
}

void ScriptedPeer::stopListening() {
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
}

}  // namespace nettest
