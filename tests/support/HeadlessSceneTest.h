#pragma once
// HeadlessSceneTest: the base of the fixtures whose tests run a scene on the
// headless backend. A fixture's SetUp calls startEngine(root), puts in the
// services its area needs and calls runScene(); its TearDown calls
// stopEngine() (or stopScene(), its own clean-up, then drops the backend).
// The test's thread only: it is the engine's main thread.

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/backend/headless/HeadlessRenderer.h"
#include "engine/scene/Scene.h"

namespace engine::test {

/// Frames stepped, frames whose picture differs from the frame before (what
/// drawing every frame would have changed on screen), frames the Director
/// drew.
struct FrameCounts {
    std::uint64_t frames = 0;
    std::uint64_t changed = 0;
    std::uint64_t drawn = 0;
};

class HeadlessSceneTest : public ::testing::Test {
  protected:
    /// A fresh Director (no scene, touch listener or running action) on a new
    /// headless backend with its manual clock, `resourceRoot` as resource
    /// root, and an empty texture cache.
    void startEngine(const std::string& resourceRoot);
    /// Runs a new empty scene and steps one frame, so that it is the running
    /// one.
    void runScene();
    /// Drops the scene (and so what it holds, while the area's services are
    /// still in place) and every touch listener. The backend stays.
    static void stopScene();
    /// stopScene(), then the backend goes.
    void stopEngine();

    void frame() { backend_->stepFrame(1.0 / 60.0); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            frame();
        }
    }
    /// Frames of 1/60 s until `seconds` passed.
    void advance(double seconds) { backend_->advance(seconds); }
    /// Frames of 1/60 s for `seconds`, counted (see FrameCounts).
    FrameCounts countFrames(double seconds);
    HeadlessRenderer& renderer() { return backend_->renderer(); }
    HeadlessWindow& window() { return backend_->window(); }
    Scene* scene() const { return scene_; }
    /// The picture `node` drew in a new frame, if any.
    std::optional<DrawnPicture> drawn(const Node* node) {
        frame();
        return renderer().findVisibleOf(node);
    }

    std::unique_ptr<HeadlessBackend> backend_;
    Scene* scene_ = nullptr;  // held by the Director
};

}  // namespace engine::test
