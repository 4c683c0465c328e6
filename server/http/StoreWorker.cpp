/*
 * Runs queued jobs one by one on a single thread. submit() and loop() share the deque and the
 * running flag under one mutex, and the condition variable wakes the loop for a new job or for
 * stop().
 */
#include "server/http/StoreWorker.h"

#include <utility>

namespace mivo::server {

void StoreWorker::start() {
    std::lock_guard<std::mutex> lock(mutex_);
    if (running_) {
        return;
    }
    running_ = true;
    thread_ = std::thread([this] { loop(); });
}

void StoreWorker::stop() {
    // Declared outside the lock's scope: the waiting jobs are destroyed after the join, so what
    // they hold is freed without the mutex held.
    std::deque<std::function<void()>> dropped;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        running_ = false;
        dropped.swap(jobs_);
    }
    wake_.notify_all();
    if (thread_.joinable()) {
        thread_.join();
    }
}

bool StoreWorker::submit(std::function<void()> job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // The running job has already left the queue: with a limit of 2, one may run while two
        // wait.
        if (!running_ || jobs_.size() >= maxWaiting_) {
            return false;
        }
        jobs_.push_back(std::move(job));
    }
    wake_.notify_one();
    return true;
}

void StoreWorker::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (true) {
        wake_.wait(lock, [this] { return !running_ || !jobs_.empty(); });
        if (!running_) {
            return;
        }
        std::function<void()> job = std::move(jobs_.front());
        jobs_.pop_front();
        lock.unlock();
        job();
        job = nullptr;  // what it holds goes before the next job, outside the lock
        lock.lock();
    }
}

}  // namespace mivo::server
