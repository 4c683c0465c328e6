#pragma once
// NetFixture: a connected client against a ScriptedPeer, a recorder of every
// notification the connection posts, and a wall clock the test controls.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <mutex>
#include <string>
#include <vector>

#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"
#include "tests/support/ScriptedPeer.h"

namespace nettest {

// The wire tests' peer and bytes come from tests/support.
using mivo::test::I;
using mivo::test::ScriptedPeer;
using mivo::test::T;

/// Wall clock for the heartbeat: by default every reading is one second
/// after the previous one, so each queued heartbeat is stale and dropped;
/// a test that wants heartbeats sets fixed readings.
class TestWallClock final : public engine::WallClock {
  public:
    std::int64_t milliseconds() const override {
        if (stepping_.load()) {
            return now_.fetch_add(1000);
        }
        return now_.load();
    }
    void setFixed(std::int64_t ms) {
        now_ = ms;
        stepping_ = false;
    }
    void setStepping() { stepping_ = true; }

  private:
    mutable std::atomic<std::int64_t> now_{1700000000000};
    std::atomic<bool> stepping_{true};
};

/// One posted notification: its name and its object's content.
struct Posted {
    std::string name;
    engine::RefPtr<engine::Ref> object;
    std::string text;  // the text of a TextObject
};

class Recorder {
  public:
    Recorder();
    ~Recorder();
    std::vector<Posted> all() const;
    int count(const std::string& name) const;
    /// Waits (bounded) until `name` was posted `times` times in all.
    bool waitFor(const std::string& name, int times = 1);
    void clear();

  private:
    mutable std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Posted> posted_;
};

/// Every notification name the connection posts.
const std::vector<std::string>& notificationNames();

/// Bounded wait for a condition that another thread makes true.
template <typename Predicate>
bool eventually(Predicate predicate, int milliseconds = 3000) {
    for (int i = 0; i < milliseconds; ++i) {
        if (predicate()) {
            return true;
        }
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return predicate();
}

class NetFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    /// Connects and logs in as `uid`, checking the login bytes.
    void connect(int uid = 7);
    /// Ends the connection and waits until its threads are gone.
    void disconnectAndSettle();
    /// Sends "<#QUERY_ONLINE#>" with `fence` and waits until it was handled:
    /// everything the peer sent before has been dispatched.
    bool fence(int value = 424242);

    ScriptedPeer peer;
    TestWallClock clock;
    std::unique_ptr<Recorder> recorder;
    engine::LogCapture logs;
};

void resetPlayerDataForTest();

}  // namespace nettest
