#pragma once
// ScriptedPeer: the server side of a wire test. Listens on a free loopback
// port, accepts the client, checks the exact bytes the client sends and sends
// exact bytes back. Every wait is bounded.

#include <gtest/gtest.h>

#include <chrono>
#include <cstdint>
#include <string>

namespace nettest {

using namespace std::chrono_literals;

/// Wire encodings, written independently of the client's.
std::string I(std::int32_t value);
std::string T(const std::string& text);

/// A socket listening on a free loopback port (`port` set), or -1.
int listenOnLoopback(unsigned short& port);

class ScriptedPeer {
  public:
    ScriptedPeer();
    ~ScriptedPeer();
    ScriptedPeer(const ScriptedPeer&) = delete;
    ScriptedPeer& operator=(const ScriptedPeer&) = delete;

    unsigned short port() const { return port_; }
    /// Accepts one client (closing a previous one).
    bool accept(std::chrono::milliseconds timeout = 3000ms);
    /// Exactly `count` bytes, or fewer if the wait runs out / the client closes.
    std::string read(std::size_t count, std::chrono::milliseconds timeout = 3000ms);
    /// The next bytes are exactly `bytes`.
    ::testing::AssertionResult expect(const std::string& bytes);
    /// The client closed its side (a read sees the end) within the timeout.
    bool clientClosed(std::chrono::milliseconds timeout = 3000ms);
    void send(const std::string& bytes);
    /// Closes the accepted connection; with `reset`, the client sees a reset.
    void closeClient(bool reset = false);
    void stopListening();

  private:
    int listener_ = -1;
    int client_ = -1;
    unsigned short port_ = 0;
};

}  // namespace nettest
