#pragma once
// MatchFixture: what every match test starts from — the shared headless
// scene fixture (a fresh Director on the headless backend and a manual
// clock, the game's resources as root, an empty texture cache) plus a
// recording audio engine, the HTTP test double, an in-memory settings store,
// fresh player data, a fixed wall clock, and a log capture.

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "engine/audio/RecordingAudioEngine.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/net/HttpTestDouble.h"
#include "tests/support/HeadlessSceneTest.h"

namespace engine {
class Scene;
}  // namespace engine

namespace matchtest {

/// A wall clock that stays where the test puts it; in stepping mode every
/// reading is a second after the previous one (so a connection's queued
/// heartbeats are always stale and dropped, and the wire stays exact).
class FixedWallClock final : public engine::WallClock {
  public:
    std::int64_t milliseconds() const override {
        return stepping_.load() ? ms_.fetch_add(1000) : ms_.load();
    }
    void set(std::int64_t ms) { ms_ = ms; }
    void addSeconds(std::int64_t s) { ms_ += s * 1000; }
    void setStepping(bool on) { stepping_ = on; }

  private:
    mutable std::atomic<std::int64_t> ms_{1700000000000};
    std::atomic<bool> stepping_{false};
};

class MatchFixture : public engine::test::HeadlessSceneTest {
  protected:
    void SetUp() override;
    void TearDown() override;

    /// Runs `scene` and one frame, so it is the running scene.
    void run(engine::Scene* scene);
    engine::RecordingAudioEngine& audio();
    /// An effect of that file was started since the last clearCalls.
    bool playedEffect(const std::string& path) const;

    engine::HttpTestDouble* http = nullptr;  // owned by the HttpClient slot
    FixedWallClock wallClock;
    engine::LogCapture logs;
};

}  // namespace matchtest
