#pragma once
// The fixture of the layout tests: headless backend, manual clock, the
// layout test files as resource root, a running scene, and every log line
// captured.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/image/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/TextRasterizer.h"
#include "engine/scene/Scene.h"

namespace engine::test {

class LayoutTest : public ::testing::Test {
  protected:
    void SetUp() override {
        Director::getInstance().reset();
        Director::getInstance().getTouchDispatcher().removeAllListeners();
        Director::getInstance().getActionManager().removeAllActions();
        backend_ = std::make_unique<HeadlessBackend>();
        FileUtils::getInstance().setResourceRoot(MIVO_LAYOUT_TEST_DATA);
        TextureCache::getInstance().removeAllTextures();
        TextRasterizer::setInstance(nullptr);
        scene_ = Scene::create();
        Director::getInstance().runWithScene(scene_);
        frame();
        logs_ = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        logs_.reset();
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
    Scene* scene() { return scene_; }
    LogCapture& logs() { return *logs_; }

    std::unique_ptr<HeadlessBackend> backend_;
    Scene* scene_ = nullptr;
    std::unique_ptr<LogCapture> logs_;
};

/// A layout document around one root node object (JSON text).
inline std::string documentWithRoot(const std::string& root, const std::string& rest = "") {
    return R"({"format": "mivo-layout", "version": 1, "root": )" + root + rest + "}";
}

}  // namespace engine::test
