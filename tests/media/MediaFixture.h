#pragma once
// MediaFixture: a fresh Director on the headless backend with a manual
// clock and a running scene, the game's resources as root, an empty texture
// cache, a recording audio engine, the HTTP test double, a memory-only
// settings store and a log capture.

#include <gtest/gtest.h>

#include <memory>

#include "engine/audio/RecordingAudioEngine.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/image/TextureCache.h"
#include "engine/net/HttpTestDouble.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/GLProgramCache.h"
#include "engine/scene/Scene.h"
#include "engine/store/KeyValueStore.h"
#include "tests/support/HeadlessSceneTest.h"

namespace mediatest {

class MediaFixture : public engine::test::HeadlessSceneTest {
  protected:
    void SetUp() override {
        startEngine(MIVO_RESOURCE_ROOT);
        engine::MainThreadQueue::instance().clear();
        engine::TextureCache::getInstance().setLimits(engine::ImageLimits{});
        engine::GLProgramCache::getInstance().clear();
        engine::AudioEngine::setInstance(std::make_unique<engine::RecordingAudioEngine>());
        auto double_ = std::make_unique<engine::HttpTestDouble>();
        http = double_.get();
        engine::HttpClient::setInstance(std::move(double_));
        engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(""));
        runScene();
    }
    void TearDown() override {
        stopScene();
        engine::MainThreadQueue::instance().clear();
        engine::HttpClient::setInstance(nullptr);
        http = nullptr;
        engine::TextureCache::getInstance().setLimits(engine::ImageLimits{});
        backend_.reset();
    }

    engine::RecordingAudioEngine& audio() {
        return static_cast<engine::RecordingAudioEngine&>(engine::AudioEngine::getInstance());
    }

    engine::HttpTestDouble* http = nullptr;  // owned by the HttpClient slot
    engine::LogCapture logs;
};

}  // namespace mediatest
