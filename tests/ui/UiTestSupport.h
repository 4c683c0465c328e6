#pragma once
// The fixture of the widget tests: a fresh Director with the headless
// backend on a manual clock, the widget test pictures as resource root,
// empty caches, the fixed-metrics text stand-in, and a running scene.

#include <gtest/gtest.h>

#include <memory>
#include <optional>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/image/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/TextRasterizer.h"
#include "engine/scene/Scene.h"

namespace engine::test {

class UiTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::getInstance().reset();
        Director::getInstance().getTouchDispatcher().removeAllListeners();
        Director::getInstance().getActionManager().removeAllActions();
        backend_ = std::make_unique<HeadlessBackend>();
        FileUtils::getInstance().setResourceRoot(MIVO_UI_TEST_DATA);
        TextureCache::getInstance().removeAllTextures();
        TextRasterizer::setInstance(nullptr);
        scene_ = Scene::create();
        Director::getInstance().runWithScene(scene_);
        frame();
    }
    void TearDown() override {
        Director::getInstance().reset();
        Director::getInstance().getTouchDispatcher().removeAllListeners();
        backend_.reset();
    }

    void frame() { backend_->stepFrame(1.0 / 60.0); }
    void frames(int n) {
        for (int i = 0; i < n; ++i) {
            frame();
        }
    }
    HeadlessRenderer& renderer() { return backend_->renderer(); }
    HeadlessWindow& window() { return backend_->window(); }
    Scene* scene() { return scene_; }
    /// The picture `node` drew in the last frame, if any.
    std::optional<DrawnPicture> drawn(const Node* node) {
        frame();
        return renderer().findVisibleOf(node);
    }

    std::unique_ptr<HeadlessBackend> backend_;
    Scene* scene_ = nullptr;
};

}  // namespace engine::test
