#pragma once
// The fixture every engine test starts from: a fresh Director with the
// headless backend on a manual clock, the test pictures as resource root,
// empty caches, and a running scene.

#include <gtest/gtest.h>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/image/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/GLProgramCache.h"
#include "engine/scene/Scene.h"

namespace engine::test {

class EngineTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::getInstance().reset();
        Director::getInstance().getTouchDispatcher().removeAllListeners();
        Director::getInstance().getActionManager().removeAllActions();
        backend_ = std::make_unique<HeadlessBackend>();
        FileUtils::getInstance().setResourceRoot(MIVO_ENGINE_TEST_DATA);
        TextureCache::getInstance().removeAllTextures();
        GLProgramCache::getInstance().clear();
        scene_ = Scene::create();
        Director::getInstance().runWithScene(scene_);
        frame();  // the scene becomes the running one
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

    std::unique_ptr<HeadlessBackend> backend_;
    Scene* scene_ = nullptr;  // held by the Director
};

}  // namespace engine::test
