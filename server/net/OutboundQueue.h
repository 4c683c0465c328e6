#pragma once
// A connection's answers on their way out, in four stages: staged (sent
// while the server handles a request or a sweep, not yet passed on), held
// (waiting until the change they depend on is durable), ready (to be
// written) and in flight (the rest of a partial write, which the socket
// takes later). Bytes leave in the order they were sent: whatever comes
// after a held answer waits behind it. A value type without a socket, so
// the ordering can be tested on its own; the connection does the writing.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace mivo::server {

class OutboundQueue {
  public:
    /// Bytes sent while the server stages.
    void stage(const std::string& bytes) { staged_ += bytes; }
    bool hasStaged() const { return !staged_.empty(); }

    /// Where bytes passed on went.
    enum class Passed { Ready, Held, FirstHeld };
    /// Pass on `bytes` that depend on change `change` (0: none): ready at
    /// once, unless they depend on a change or something is held already.
    /// FirstHeld: nothing was held before, so the owner should ask to hear
    /// of durable changes.
    Passed pass(std::string bytes, uint64_t change);
    /// Pass on what was staged (nothing when nothing was).
    Passed passStaged(uint64_t change);
    /// Bytes of the connection's own that wait for nothing and go behind
    /// what is ready, before anything held (a WebSocket pong).
    void addReady(const std::string& bytes) { ready_ += bytes; }

    /// What releasing held bytes came to.
    struct Release {
        bool refused = false;    // a released answer's change was refused: nothing was released
        bool stillHeld = false;  // more waits for later changes
    };
    /// Make ready what waited for changes up to `durable`, in order; stop at
    /// an answer whose change `isRefused` says was refused (it must never be
    /// sent: the connection closes instead, after what came before it).
    template <typename IsRefused>
    Release release(uint64_t durable, IsRefused isRefused);
    bool holding() const { return !held_.empty(); }

    /// Ready bytes, to be written.
    const std::string& ready() const { return ready_; }
    /// The socket took `count` of the ready bytes at once; the rest (if
    /// any) goes in flight. True when all were taken.
    bool wrote(std::size_t count);
    /// The rest of a partial write, for the socket to take; stays put until
    /// inflightDone().
    const std::string& inflight() const { return inflight_; }
    bool writing() const { return !inflight_.empty(); }
    void inflightDone() { inflight_ = std::string(); }

    /// Every byte in every stage.
    std::size_t bytes() const;

  private:
    struct Held {
        uint64_t change = 0;
        std::string bytes;
    };

    std::string staged_;
    std::vector<Held> held_;  // oldest first, changes ascending
    std::string ready_;
    std::string inflight_;
};

template <typename IsRefused>
OutboundQueue::Release OutboundQueue::release(uint64_t durable, IsRefused isRefused) {
    std::size_t released = 0;
    bool refused = false;
    while (released < held_.size() && held_[released].change <= durable) {
        if (isRefused(held_[released].change)) {
            refused = true;
            break;
        }
        ready_ += held_[released].bytes;
        ++released;
    }
    held_.erase(held_.begin(), held_.begin() + static_cast<std::ptrdiff_t>(released));
    return {refused, !held_.empty()};
}

}  // namespace mivo::server
