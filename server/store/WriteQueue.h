#pragma once
// Changes queued for a writer thread that commits everything queued at once
// (group commit), so that the thread making them never waits for the
// database. Changes are numbered from 1 in the order they are queued and
// committed in that order; the owner (the thread that started the queue)
// never waits for its own changes, its answers are held until they are
// durable instead; any other thread waits. Shared by the stores that write
// behind; `Write` is a store's own statement with its values.

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <unordered_map>
#include <utility>
#include <vector>

#include "server/core/Logger.h"

namespace mivo::server {

/// What a store writing behind tells of its changes, whatever their form:
/// the last queued, the last durable, which were refused. The network thread
/// asks around every request it handles, so the usual answers (the numbers;
/// nothing refused) come without taking the lock the writer thread holds
/// after each group commit.
class DurableChanges {
  public:
    uint64_t lastQueued() const { return lastQueued_.load(std::memory_order_acquire); }
    uint64_t durableUpTo() const { return durableUpTo_.load(std::memory_order_acquire); }
    bool failed(uint64_t number) {
        if (!everRefused_.load(std::memory_order_acquire)) {
            return false;
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return refused_.count(number) != 0;
    }
    /// The accounts touched by changes refused since the last call.
    std::vector<int32_t> takeRefusedAccounts() {
        if (!everRefused_.load(std::memory_order_acquire)) {
            return {};
        }
        std::lock_guard<std::mutex> lock(mutex_);
        return std::exchange(refusedAccounts_, {});
    }

  protected:
    DurableChanges() = default;
    ~DurableChanges() = default;

    // Changed under mutex_, read without it too.
    std::atomic<uint64_t> lastQueued_{0};
    std::atomic<uint64_t> durableUpTo_{0};
    std::atomic<bool> everRefused_{false};

    // All below is guarded by mutex_.
    std::mutex mutex_;
    std::set<uint64_t> refused_;
    std::vector<int32_t> refusedAccounts_;
};

template <typename Write>
class WriteQueue : public DurableChanges {
  public:
    /// Statements that stand or fall together (one call, or a Transaction).
    struct Change {
        uint64_t number = 0;
        std::vector<Write> writes;
        std::vector<int32_t> uids;  // accounts whose rows it touches
    };
    /// Commits a group of changes; returns the numbers of those refused.
    using CommitGroup = std::function<std::vector<uint64_t>(const std::vector<Change>&)>;

    explicit WriteQueue(Logger& log) : log_(log) {}
    ~WriteQueue() { stop(); }
    WriteQueue(const WriteQueue&) = delete;
    WriteQueue& operator=(const WriteQueue&) = delete;

    /// Starts the writer thread; the calling thread becomes the owner.
    /// `onDurable` is called on the writer thread after each group commit.
    void start(CommitGroup commit, std::function<void()> onDurable) {
        owner_ = std::this_thread::get_id();
        commit_ = std::move(commit);
        onDurable_ = std::move(onDurable);
        writer_ = std::thread([this] { loop(); });
        started_.store(true, std::memory_order_release);
    }
    /// True once started; any thread (the owner is set before).
    bool running() const { return started_.load(std::memory_order_acquire); }

    /// Writes what is queued, then ends the writer thread.
    void stop() {
        if (!writer_.joinable()) {
            return;
        }
        {
            std::lock_guard<std::mutex> lock(mutex_);
            stopping_ = true;
        }
        queued_.notify_all();
        writer_.join();
        started_.store(false, std::memory_order_release);
    }

    /// Queues `change`; its number.
    uint64_t enqueue(Change change) {
        uint64_t number = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            number = lastQueued_.load(std::memory_order_relaxed) + 1;
            change.number = number;
            for (int32_t uid : change.uids) {
                pendingOf_[uid] = number;
            }
            queue_.push_back(std::move(change));
            lastQueued_.store(number, std::memory_order_release);
        }
        queued_.notify_one();
        return number;
    }

    /// Queues `w` as a change of its own, or adds it to `batch` (an open
    /// transaction's change, queued when it commits) when there is one; the
    /// number to wait for, 0 when batched.
    uint64_t add(Write w, std::vector<int32_t> uids, Change* batch) {
        if (batch != nullptr) {
            batch->writes.push_back(std::move(w));
            batch->uids.insert(batch->uids.end(), uids.begin(), uids.end());
            return 0;
        }
        Change change;
        change.writes.push_back(std::move(w));
        change.uids = std::move(uids);
        return enqueue(std::move(change));
    }

    /// A caller that is not the owner waits until change `number` is
    /// durable; false when it could not be written.
    bool awaitUnlessOwner(uint64_t number) {
        if (std::this_thread::get_id() == owner_) {
            return true;  // the answer waits for the change instead of this thread
        }
        std::unique_lock<std::mutex> lock(mutex_);
        durable_.wait(lock, [&] { return durableUpTo_ >= number; });
        return refused_.count(number) == 0;
    }

    /// True on the thread that started the queue (the network thread).
    bool isOwner() const { return running() && std::this_thread::get_id() == owner_; }


    /// awaitChangesOf() waiting no longer than `deadline`; false when the
    /// changes are still on their way then.
    bool awaitChangesOf(int32_t uid, std::chrono::steady_clock::time_point deadline) {
        if (!running()) {
            return true;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        const auto pending = pendingOf_.find(uid);
        if (pending == pendingOf_.end()) {
            return true;
        }
        const uint64_t number = pending->second;
        return durable_.wait_until(lock, deadline, [&] { return durableUpTo_ >= number; });
    }

    /// Before reading rows of `uid`: waits until its queued changes are
    /// durable, so that a read never sees an account older than its answers.
    void awaitChangesOf(int32_t uid) {
        if (!running()) {
            return;
        }
        std::unique_lock<std::mutex> lock(mutex_);
        const auto pending = pendingOf_.find(uid);
        if (pending != pendingOf_.end()) {
            const uint64_t number = pending->second;
            durable_.wait(lock, [&] { return durableUpTo_ >= number; });
        }
    }

  private:
    // Most changes one group commit takes; more wait for the next.
    static constexpr std::size_t kMostPerGroup = 500;

    void loop() {
        std::unique_lock<std::mutex> lock(mutex_);
        while (true) {
            queued_.wait(lock, [this] { return stopping_ || !queue_.empty(); });
            if (queue_.empty()) {
                return;  // stopping, and everything is written
            }
            std::vector<Change> group;
            while (!queue_.empty() && group.size() < kMostPerGroup) {
                group.push_back(std::move(queue_.front()));
                queue_.pop_front();
            }
            lock.unlock();
            const auto started = std::chrono::steady_clock::now();
            const std::vector<uint64_t> refused = commit_(group);
            report(group.size(), std::chrono::steady_clock::now() - started);
            lock.lock();
            settle(group, refused);
            lock.unlock();
            durable_.notify_all();
            if (onDurable_) {
                onDurable_();
            }
            lock.lock();
        }
    }

    /// After a group commit, under the lock.
    void settle(const std::vector<Change>& group, const std::vector<uint64_t>& refused) {
        refused_.insert(refused.begin(), refused.end());
        if (!refused.empty()) {
            everRefused_.store(true, std::memory_order_release);
        }
        for (const Change& c : group) {
            if (refused_.count(c.number) != 0) {
                refusedAccounts_.insert(refusedAccounts_.end(), c.uids.begin(), c.uids.end());
            }
        }
        // Old refusals cannot matter any more: every answer waiting on them
        // was released long ago.
        while (refused_.size() > 10000) {
            refused_.erase(refused_.begin());
        }
        const uint64_t durable = group.back().number;
        for (const Change& c : group) {
            for (int32_t uid : c.uids) {
                if (auto p = pendingOf_.find(uid); p != pendingOf_.end() && p->second <= durable) {
                    pendingOf_.erase(p);
                }
            }
        }
        // Last: whoever sees the new number also finds the refusals above.
        durableUpTo_.store(durable, std::memory_order_release);
    }

    /// One line every 10 s while there is work: how the writer keeps up.
    void report(std::size_t changes, std::chrono::steady_clock::duration took) {
        const auto now = std::chrono::steady_clock::now();
        stats_.changes += changes;
        ++stats_.groups;
        stats_.longest = std::max(stats_.longest, took);
        if (stats_.since == std::chrono::steady_clock::time_point{}) {
            stats_.since = now;
        }
        if (now - stats_.since < std::chrono::seconds(10)) {
            return;
        }
        std::size_t waiting = 0;
        {
            std::lock_guard<std::mutex> lock(mutex_);
            waiting = queue_.size();
        }
        log_.line(
            "database writer: %zu changes in %zu group commits in %.1f s, longest %.1f ms, %zu "
            "waiting",
            stats_.changes, stats_.groups,
            std::chrono::duration<double>(now - stats_.since).count(),
            std::chrono::duration<double, std::milli>(stats_.longest).count(), waiting);
        stats_ = {};
        stats_.since = now;
    }

    Logger& log_;
    CommitGroup commit_;
    std::function<void()> onDurable_;
    std::thread writer_;
    std::thread::id owner_;
    std::atomic<bool> started_{false};

    // All below is guarded by mutex_.
    std::condition_variable queued_;
    std::condition_variable durable_;
    std::deque<Change> queue_;
    std::unordered_map<int32_t, uint64_t> pendingOf_;  // uid -> last change queued for it
    bool stopping_ = false;

    struct WriterStats {
        std::size_t changes = 0;
        std::size_t groups = 0;
        std::chrono::steady_clock::duration longest{};
        std::chrono::steady_clock::time_point since{};
    };
    WriterStats stats_;  // the writer thread's own
};

}  // namespace mivo::server
