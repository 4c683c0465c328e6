#pragma once
// Reads accounts for logins on a thread of its own, so that a database that
// is slow or does not answer holds up the logins waiting for it and nobody
// else. Reads run one at a time, in order; each one's `done` is called on
// this reader's thread. While the store is stalled and no read is asked for,
// it probes the store once a second, so that the network thread's reads
// resume when the database answers again. Queued reads not yet done when it
// is destroyed are dropped.

#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "server/store/Store.h"

namespace mivo::server {

class AccountReader {
  public:
    using Done = std::function<void(AccountLoad)>;
    using KeyDone = std::function<void(KeyLoad)>;
    using CountDone = std::function<void(std::vector<UseCount>)>;

    explicit AccountReader(Store& store);
    ~AccountReader();
    AccountReader(const AccountReader&) = delete;
    AccountReader& operator=(const AccountReader&) = delete;

    /// Any thread.
    void read(int32_t uid, Done done);
    /// A proof's read of a device key (and of the account it claims), in
    /// the same order as the logins' reads.
    void readKey(std::string publicKey, int32_t uid, KeyDone done);
    /// Counts of limited uses (Store::countUsesAway()), in the same order.
    void countUses(std::vector<UseAsk> asks, CountDone done);

  private:
    void loop();

    Store& store_;
    std::mutex mutex_;
    std::condition_variable wake_;
    std::deque<std::function<void()>> queue_;  // guarded by mutex_
    bool stopping_ = false;                    // guarded by mutex_
    std::thread thread_;
};

}  // namespace mivo::server
