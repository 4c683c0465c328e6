/*
 * Opens, writes to and resets IPv4 loopback sockets as plain descriptors that the caller owns.
 * When a bind, listen or connect fails, the descriptor is closed here, so a result of -1 leaves
 * nothing to release. The calls share no state.
 */
#include "tests/support/Loopback.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstdint>

namespace mivo::test {

int listenOnLoopback(unsigned short& port, int backlog) {
    int listener = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (listener < 0) {
        return -1;
    }
    int on = 1;
    ::setsockopt(listener, SOL_SOCKET, SO_REUSEADDR, &on, sizeof on);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    // Port 0 lets the kernel choose a free port; getsockname below writes the choice back into
    // address.
    address.sin_port = 0;
    socklen_t length = sizeof address;
    // Without the bind, listen() would pick a port on every interface.
    if (::bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
        ::listen(listener, backlog) != 0 ||
        ::getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        // close() may change errno, so the cause of the failure is kept across it.
        int saved = errno;
        ::close(listener);
        errno = saved;
        return -1;
    }
    port = ntohs(address.sin_port);
    return listener;
}

int connectToLoopback(int port, const ConnectOptions& options) {
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    if (fd < 0) {
        return -1;
    }
    // Set before connect() because the TCP window scale is settled in the handshake.
    if (options.receiveBuffer > 0) {
        ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &options.receiveBuffer,
                     sizeof options.receiveBuffer);
    }
    if (options.noDelay) {
        int one = 1;
        ::setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    }
    bool ok = true;
    if (!options.sourceAddress.empty()) {
        sockaddr_in source{};
        source.sin_family = AF_INET;
        // Text that is not an IPv4 address makes ok false, which skips connect() and ends in -1.
        ok = ::inet_pton(AF_INET, options.sourceAddress.c_str(), &source.sin_addr) == 1 &&
             ::bind(fd, reinterpret_cast<sockaddr*>(&source), sizeof source) == 0;
    }
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_port = htons(static_cast<std::uint16_t>(port));
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    if (ok && ::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) == 0) {
        return fd;
    }
    ::close(fd);
    return -1;
}

bool sendAll(int fd, std::string_view bytes) {
    std::size_t sent = 0;
    while (sent < bytes.size()) {
        const ssize_t n = ::send(fd, bytes.data() + sent, bytes.size() - sent, MSG_NOSIGNAL);
        if (n < 0 && errno == EINTR) {
            continue;
        }
        if (n <= 0) {
            return false;
        }
        // send() may take only part: if it takes 4 of 10 bytes, the next call starts at offset 4
        // with 6 left.
        sent += static_cast<std::size_t>(n);
    }
    return true;
}

void closeWithReset(int fd) {
    // Linger on with a zero timeout makes close() drop unsent data and send RST.
    linger hard{1, 0};
    ::setsockopt(fd, SOL_SOCKET, SO_LINGER, &hard, sizeof hard);
    ::close(fd);
}

}  // namespace mivo::test
