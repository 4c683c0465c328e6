/*
 * Collects posted functions under a mutex and runs them in batches. post fills queue_; runPending
 * swaps it into running_ and calls from there without the lock, so a running function may post
 * again.
 */
#include "engine/core/MainThread.h"

namespace engine {

MainThreadQueue& MainThreadQueue::instance() {
    static MainThreadQueue queue;
    return queue;
}

void MainThreadQueue::post(std::function<void()> function) {
    std::function<void()> wakeup;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.push_back(std::move(function));
        // Copied under the lock but called after it, so the wakeup may use the queue without
        // deadlock.
        wakeup = wakeup_;
    }
    if (wakeup) {
        wakeup();
    }
}

void MainThreadQueue::setWakeup(std::function<void()> wakeup) {
    std::lock_guard<std::mutex> lock(mutex_);
    wakeup_ = std::move(wakeup);
}

std::size_t MainThreadQueue::runPending() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // running_ was cleared by the last call, so the swap leaves queue_ empty.
        running_.swap(queue_);
    }
    std::size_t ran = running_.size();
    for (auto& f : running_) {
        f();
    }
    running_.clear();
    return ran;
}

std::size_t MainThreadQueue::pendingCount() const {
    std::lock_guard<std::mutex> lock(mutex_);
    return queue_.size();
}

void MainThreadQueue::clear() {
    std::lock_guard<std::mutex> lock(mutex_);
    queue_.clear();
}

}  // namespace engine
