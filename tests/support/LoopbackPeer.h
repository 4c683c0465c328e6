#pragma once
// LoopbackPeer: the far end of a test's connection. Listens on a free
// loopback port from construction, accepts one client at a time, reads
// exact byte counts and sends exact bytes. Every wait is bounded. Without
// an accept it is a server that takes connections (the kernel's backlog
// does) and never answers. ScriptedPeer is the same for gtest tests; the
// e2e game server runs one on a thread of its own. One thread at a time.

#include <chrono>
#include <cstddef>
#include <string>

namespace mivo::test {

using namespace std::chrono_literals;

class LoopbackPeer {
  public:
    explicit LoopbackPeer(int backlog = 16);
    ~LoopbackPeer();
    LoopbackPeer(const LoopbackPeer&) = delete;
    LoopbackPeer& operator=(const LoopbackPeer&) = delete;

    /// False (errno says why) when no port could be had.
    bool listening() const { return listener_ >= 0; }
    unsigned short port() const { return port_; }
    /// Accepts one client (closing a previous one).
    bool accept(std::chrono::milliseconds timeout = 3000ms);
    /// Exactly `count` bytes, or fewer if the wait runs out / the client closes.
    std::string read(std::size_t count, std::chrono::milliseconds timeout = 3000ms);
    /// A read since the last accept met the client's end (or a failed socket).
    bool clientEnded() const { return ended_; }
    /// The client closed its side (a read sees the end) within the timeout.
    bool clientClosed(std::chrono::milliseconds timeout = 3000ms);
    /// False once the client is gone.
    bool send(const std::string& bytes);
    /// Closes the accepted connection; with `reset`, the client sees a reset.
    void closeClient(bool reset = false);
    void stopListening();

  private:
    int listener_ = -1;
    int client_ = -1;
    unsigned short port_ = 0;
    bool ended_ = false;
};

}  // namespace mivo::test
