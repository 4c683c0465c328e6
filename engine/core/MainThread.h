#pragma once
// runOnMainThread: the queue of functions the main thread runs, once each, in
// queue order, at the start of the next frame. Safe from any thread.

#include <functional>
#include <mutex>
#include <thread>
#include <vector>

namespace engine {

class MainThreadQueue {
  public:
    static MainThreadQueue& instance();

    /// Any thread.
    void post(std::function<void()> function);
    /// Main thread (the Director's frame): runs what was queued before this
    /// call; functions queued while running wait for the next frame.
    /// Returns how many ran.
    std::size_t runPending();
    std::size_t pendingCount() const;
    /// Drops everything queued (process end, tests).
    void clear();

    /// Called on the posting thread after each post, so a platform loop that
    /// sleeps while nothing changes can wake up (null: nobody to wake). Set
    /// by the platform before other threads post.
    void setWakeup(std::function<void()> wakeup);

    /// The thread that runs frames; set by the Director when it starts.
    void setMainThread(std::thread::id id) { mainThread_ = id; }
    bool isMainThread() const { return std::this_thread::get_id() == mainThread_; }

  private:
    mutable std::mutex mutex_;
    std::vector<std::function<void()>> queue_;
    std::vector<std::function<void()>> running_;
    std::function<void()> wakeup_;
    std::thread::id mainThread_ = std::this_thread::get_id();
};

/// Any thread.
inline void runOnMainThread(std::function<void()> function) {
    MainThreadQueue::instance().post(std::move(function));
}

}  // namespace engine
