#pragma once
// The web side's thread for work that waits for the database (the follow
// API): the web thread hands a job over and serves everybody else while it
// runs. Jobs run one at a time in order; a bounded number wait, past which
// the web side answers at once that it cannot (a database that stopped
// answering must not pile up connections without end).

#include <condition_variable>
#include <cstddef>
#include <deque>
#include <functional>
#include <mutex>
#include <thread>

namespace mivo::server {

class StoreWorker {
  public:
    explicit StoreWorker(std::size_t maxWaiting) : maxWaiting_(maxWaiting) {}
    ~StoreWorker() { stop(); }
    StoreWorker(const StoreWorker&) = delete;
    StoreWorker& operator=(const StoreWorker&) = delete;

    void start();
    /// After the running job; the waiting ones are dropped unrun.
    void stop();
    /// False (and `job` dropped) when `maxWaiting` jobs wait already or the
    /// worker is not running.
    bool submit(std::function<void()> job);

  private:
    void loop();

    const std::size_t maxWaiting_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> jobs_;
    bool running_ = false;
    std::thread thread_;
};

}  // namespace mivo::server
