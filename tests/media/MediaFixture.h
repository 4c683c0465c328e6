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

namespace mediatest {

class MediaFixture : public ::testing::Test {
  protected:
    void SetUp() override {
        auto& director = engine::Director::getInstance();
        director.reset();
        director.getTouchDispatcher().removeAllListeners();
        director.getActionManager().removeAllActions();
        engine::MainThreadQueue::instance().clear();
        backend = std::make_unique<engine::HeadlessBackend>();
        engine::FileUtils::getInstance().setResourceRoot(MIVO_RESOURCE_ROOT);
        engine::TextureCache::getInstance().removeAllTextures();
        engine::TextureCache::getInstance().setLimits(engine::ImageLimits{});
        engine::GLProgramCache::getInstance().clear();
        engine::AudioEngine::setInstance(std::make_unique<engine::RecordingAudioEngine>());
        auto double_ = std::make_unique<engine::HttpTestDouble>();
        http = double_.get();
        engine::HttpClient::setInstance(std::move(double_));
        engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(""));
        scene = engine::Scene::create();
        director.runWithScene(scene);
        frame();
    }
    void TearDown() override {
        auto& director = engine::Director::getInstance();
        director.reset();
        director.getTouchDispatcher().removeAllListeners();
        engine::MainThreadQueue::instance().clear();
        engine::HttpClient::setInstance(nullptr);
        http = nullptr;
        engine::TextureCache::getInstance().setLimits(engine::ImageLimits{});
        backend.reset();
    }

    void frame() { backend->stepFrame(1.0 / 60.0); }
    void advance(double seconds) { backend->advance(seconds); }
    engine::HeadlessRenderer& renderer() { return backend->renderer(); }
    engine::RecordingAudioEngine& audio() {
        return static_cast<engine::RecordingAudioEngine&>(engine::AudioEngine::getInstance());
    }

    std::unique_ptr<engine::HeadlessBackend> backend;
    engine::HttpTestDouble* http = nullptr;  // owned by the HttpClient slot
    engine::Scene* scene = nullptr;          // held by the Director
    engine::LogCapture logs;
};

}  // namespace mediatest
