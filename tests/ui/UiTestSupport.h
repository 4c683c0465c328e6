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
#include "tests/support/HeadlessSceneTest.h"

namespace engine::test {

class UiTest : public HeadlessSceneTest {
  protected:
    void SetUp() override {
        startEngine(MIVO_UI_TEST_DATA);
        TextRasterizer::setInstance(nullptr);
        runScene();
    }
    void TearDown() override { stopEngine(); }
};

}  // namespace engine::test
