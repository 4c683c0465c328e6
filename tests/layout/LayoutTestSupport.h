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
#include "tests/support/HeadlessSceneTest.h"

namespace engine::test {

class LayoutTest : public HeadlessSceneTest {
  protected:
    void SetUp() override {
        startEngine(MIVO_LAYOUT_TEST_DATA);
        TextRasterizer::setInstance(nullptr);
        runScene();
        logs_ = std::make_unique<LogCapture>();
    }
    void TearDown() override {
        logs_.reset();
        stopEngine();
    }

    LogCapture& logs() { return *logs_; }

    std::unique_ptr<LogCapture> logs_;
};

/// A layout document around one root node object (JSON text).
inline std::string documentWithRoot(const std::string& root, const std::string& rest = "") {
    return R"({"format": "mivo-layout", "version": 1, "root": )" + root + rest + "}";
}

}  // namespace engine::test
