#pragma once
// Loopback: the sockets of the tests' servers, peers, proxies and clients,
// made one way: 127.0.0.1 only (never another interface), close-on-exec
// (the programs a test starts do not inherit them), every send whole and
// without SIGPIPE. No test framework: the JNI bridge's natives and the
// screen tools use it too. Any thread (one socket per caller).

#include <string>
#include <string_view>

namespace mivo::test {

/// A socket listening on 127.0.0.1 at a free port (`port` set), or -1 with
/// errno saying why.
int listenOnLoopback(unsigned short& port, int backlog = 16);

struct ConnectOptions {
    /// Connect from this loopback address (e.g. "127.0.0.2", another host).
    std::string sourceAddress;
    /// SO_RCVBUF before connecting (a slow reader); 0 leaves the default.
    int receiveBuffer = 0;
    bool noDelay = false;
};

/// A socket connected to 127.0.0.1:`port`, or -1.
int connectToLoopback(int port, const ConnectOptions& options = {});

/// Sends all of `bytes`, again after a signal; false once the other side
/// is gone (or `fd` is not open).
bool sendAll(int fd, std::string_view bytes);

/// Closes `fd` so that the other side sees a reset (RST), not an orderly end.
void closeWithReset(int fd);

}  // namespace mivo::test
