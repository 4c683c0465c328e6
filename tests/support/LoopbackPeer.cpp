/*
 * Plays the far end of a connection with one listening and one client descriptor, where -1 means
 * not open. A caller accepts, then reads from and sends to the current client. Accepting and
 * reading wait in poll(), so a silent client gives a false or short result, not a hang.
 */
#include "tests/support/LoopbackPeer.h"

#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include "tests/support/Loopback.h"

namespace mivo::test {

LoopbackPeer::LoopbackPeer(int backlog) {
    listener_ = listenOnLoopback(port_, backlog);
}

LoopbackPeer::~LoopbackPeer() {
    closeClient();
    stopListening();
}

bool LoopbackPeer::accept(std::chrono::milliseconds timeout) {
    closeClient();
    ended_ = false;
    // poll() ignores a negative descriptor, so without a listener this waits out the timeout and
    // returns false.
    pollfd p{listener_, POLLIN, 0};
    if (::poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
        return false;
    }
    client_ = ::accept4(listener_, nullptr, nullptr, SOCK_CLOEXEC);
    return client_ >= 0;
}

std::string LoopbackPeer::read(std::size_t count, std::chrono::milliseconds timeout) {
    std::string out;
    // One deadline covers the whole read: of 3000 ms, bytes arriving after 1000 ms leave 2000 ms
    // for the rest.
    auto deadline = std::chrono::steady_clock::now() + timeout;
    while (out.size() < count && client_ >= 0) {
        auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        pollfd p{client_, POLLIN, 0};
        if (left.count() <= 0 || ::poll(&p, 1, static_cast<int>(left.count())) != 1) {
            break;
        }
        char buffer[65536];
        // Capped at what is still missing, so bytes beyond count stay in the socket for the next
        // read.
        std::size_t want = std::min(sizeof buffer, count - out.size());
        ssize_t n = ::recv(client_, buffer, want, 0);
        if (n <= 0) {
            if (n < 0 && errno == EINTR) {
                continue;
            }
            ended_ = true;
            break;
        }
        out.append(buffer, static_cast<std::size_t>(n));
    }
    return out;
}

bool LoopbackPeer::clientClosed(std::chrono::milliseconds timeout) {
    pollfd p{client_, POLLIN, 0};
    if (client_ < 0 || ::poll(&p, 1, static_cast<int>(timeout.count())) != 1) {
        return false;
    }
    char c;
    // Peeking consumes nothing; unread bytes give 1 and so false, even when the end follows them.
    return ::recv(client_, &c, 1, MSG_PEEK) == 0;
}

bool LoopbackPeer::send(const std::string& bytes) {
    return client_ >= 0 && sendAll(client_, bytes);
}

void LoopbackPeer::closeClient(bool reset) {
    if (client_ < 0) {
        return;
    }
    if (reset) {
        closeWithReset(client_);
    } else {
        ::close(client_);
    }
    client_ = -1;
}

void LoopbackPeer::stopListening() {
    if (listener_ >= 0) {
        ::close(listener_);
        listener_ = -1;
    }
}

}  // namespace mivo::test
