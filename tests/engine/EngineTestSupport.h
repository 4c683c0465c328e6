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
#include "tests/support/HeadlessSceneTest.h"

namespace engine::test {

class EngineTest : public HeadlessSceneTest {
  protected:
    void SetUp() override {
        startEngine(MIVO_ENGINE_TEST_DATA);
        GLProgramCache::getInstance().clear();
        runScene();
    }
    void TearDown() override { stopEngine(); }
};

}  // namespace engine::test
