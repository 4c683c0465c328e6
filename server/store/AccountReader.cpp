/*
 * Runs database reads for other threads: each public call queues a job, and loop() takes the jobs
 * from the front and runs them one after another. mutex_ guards the queue and the stop flag but is
 * not held while a job runs, so callers can queue while the database is slow.
 */
#include "server/store/AccountReader.h"

#include <chrono>

namespace mivo::server {

// thread_ is the last member, so the mutex, queue and flag that loop() uses exist before it
// starts.
AccountReader::AccountReader(Store& store) : store_(store), thread_([this] { loop(); }) {}

AccountReader::~AccountReader() {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        stopping_ = true;
        queue_.clear();
    }
    wake_.notify_one();
    // Waits for a job already running, whose `done` is still called.
    thread_.join();
}

void AccountReader::read(int32_t uid, Done done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back(
            [this, uid, done = std::move(done)] { done(store_.loadAccountAway(uid)); });
    }
    wake_.notify_one();
}

void AccountReader::readKey(std::string publicKey, int32_t uid, KeyDone done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back([this, publicKey = std::move(publicKey), uid, done = std::move(done)] {
            done(store_.loadKeyAway(publicKey, uid));
        });
    }
    wake_.notify_one();
}

void AccountReader::countUses(std::vector<UseAsk> asks, CountDone done) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        queue_.emplace_back([this, asks = std::move(asks), done = std::move(done)] {
            done(store_.countUsesAway(asks));
        });
    }
    wake_.notify_one();
}

void AccountReader::loop() {
    std::unique_lock<std::mutex> lock(mutex_);
    while (!stopping_) {
        if (queue_.empty()) {
            if (!wake_.wait_for(lock, std::chrono::seconds(1),
                                [this] { return stopping_ || !queue_.empty(); })) {
                // A probe may take long; without the lock it holds up nobody who queues a read.
                lock.unlock();
                if (store_.stalled()) {
                    store_.probe();
                }
                lock.lock();
            }
            continue;
        }
        std::function<void()> job = std::move(queue_.front());
        queue_.pop_front();
        lock.unlock();
        job();
        lock.lock();
    }
}

}  // namespace mivo::server
