#pragma once
// MatchFixture: what every match test starts from — a fresh Director on the
// headless backend and a manual clock, the game's resources as root, empty
// caches, a recording audio engine, the HTTP test double, an in-memory
// settings store, fresh player data, a fixed wall clock, and a log capture.

#include <gtest/gtest.h>

#include <atomic>
#include <memory>
#include <string>

#include "engine/audio/RecordingAudioEngine.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/net/HttpTestDouble.h"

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

class MatchFixture : public ::testing::Test {
  protected:
    void SetUp() override;
    void TearDown() override;

    void frame() { backend->stepFrame(1.0 / 60.0); }
    /// Frames of 1/60 s until `seconds` passed.
    void advance(double seconds) { backend->advance(seconds); }
    /// Runs `scene` and one frame, so it is the running scene.
    void run(engine::Scene* scene);
    engine::HeadlessRenderer& renderer() { return backend->renderer(); }
    engine::HeadlessWindow& window() { return backend->window(); }
    engine::RecordingAudioEngine& audio();
    /// An effect of that file was started since the last clearCalls.
    bool playedEffect(const std::string& path) const;

    std::unique_ptr<engine::HeadlessBackend> backend;
    engine::HttpTestDouble* http = nullptr;  // owned by the HttpClient slot
    FixedWallClock wallClock;
    engine::LogCapture logs;
};

}  // namespace matchtest
