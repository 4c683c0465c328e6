#pragma once
// PlatformEvents: what a platform whose main thread must never block (the
// browser) offers instead of background threads: a socket's arrivals and
// its end as calls on the main thread, and repeating timers. Platforms with
// threads install none, and their callers keep their threads.

#include <functional>

namespace engine {

class PlatformEvents {
  public:
    using SocketCall = std::function<void(int socket)>;

    virtual ~PlatformEvents() = default;

    /// `readable(socket)` when bytes arrived on a socket, `ended(socket)` when
    /// it closed or failed, both on the main thread. One pair for the
    /// process: a later call replaces the earlier one.
    virtual void watchSockets(SocketCall readable, SocketCall ended) = 0;
    /// Calls `tick` on the main thread every `intervalMs` until stopTimer
    /// with the returned id (never 0).
    virtual int startTimer(int intervalMs, std::function<void()> tick) = 0;
    /// Unknown or stopped ids are ignored; a tick may stop its own timer.
    virtual void stopTimer(int id) = 0;

    /// The installed platform events; null where the platform has threads.
    static PlatformEvents* current();
    /// Installs `events` (not owned; null: none).
    static void setCurrent(PlatformEvents* events);
};

}  // namespace engine
