#pragma once
// CutProxy: a TCP proxy of the end-to-end tests between a game client and
// the server, on a free loopback port. It relays bytes both ways for every
// connection it accepts; the test can cut every relayed connection at once
// (both sides see the peer close) and can stop accepting, so that the next
// connection attempt is refused.
//
// One thread accepts and relays (poll); the test's calls are thread-safe.

#include <atomic>
#include <thread>
#include <vector>

namespace e2e {

class CutProxy {
  public:
    /// Relays to 127.0.0.1:`serverPort`; listening when port() > 0.
    explicit CutProxy(int serverPort);
    ~CutProxy();
    CutProxy(const CutProxy&) = delete;
    CutProxy& operator=(const CutProxy&) = delete;

    int port() const { return port_; }
    /// Relays the connections accepted from now on to 127.0.0.1:`serverPort`:
    /// a proxy made before the server it fronts (whose proofs name the
    /// proxy's address).
    void relayTo(int serverPort) { serverPort_.store(serverPort); }
    /// Closes every relayed connection, both ends.
    void cutAll();
    /// Closes the listening socket: later connection attempts are refused.
    /// Returns once it is closed.
    void refuse();
    /// Connections accepted so far.
    int accepted() const { return accepted_.load(); }

  private:
    struct Pair {
        int client;
        int server;
    };
    void run();

    std::atomic<int> serverPort_;
    int port_ = 0;
    int listener_ = -1;
    int wake_[2] = {-1, -1};  // a pipe that interrupts poll
    std::atomic<bool> stop_{false};
    std::atomic<bool> cut_{false};
    std::atomic<bool> refuse_{false};
    std::atomic<int> accepted_{0};
    std::thread thread_;
};

}  // namespace e2e
