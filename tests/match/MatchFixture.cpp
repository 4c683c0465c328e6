/*
 * Installs process-wide test doubles before each match test and takes most of them down
 * afterwards. SetUp starts the engine, then fills the clock, audio, HTTP and store slots before
 * resetting game data; tests then call run and query the recorded audio calls.
 */
#include "MatchFixture.h"

#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/audio/RecordingAudioEngine.h"
#include "engine/base/Director.h"
#include "engine/core/MainThread.h"
#include "engine/store/KeyValueStore.h"
#include "services/QYMusicUtil.h"

namespace matchtest {

void MatchFixture::SetUp() {
    startEngine(MIVO_RESOURCE_ROOT);
    engine::MainThreadQueue::instance().clear();
    engine::WallClock::setCurrent(&wallClock);
    engine::AudioEngine::setInstance(std::make_unique<engine::RecordingAudioEngine>());
    auto double_ = std::make_unique<engine::HttpTestDouble>();
    // Taken before the move below, which leaves double_ null.
    http = double_.get();
    engine::HttpClient::setInstance(std::move(double_));
    engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(""));
    QYMusicUtil* music = QYMusicUtil::getInstrins();
    music->setSoundSwitch(true);
    music->setBGMusicSwitch(true);
    music->setEffectSwitch(true);
    music->stopBgSound();
    // Comes last of the audio steps, so playedEffect doesn't see calls made by this setup.
    audio().clearCalls();
    QYUserData::resetUserData();
    QYUserData::userInfo->resetModel();
    QYPlayerData::resetPlayerData();
}

void MatchFixture::TearDown() {
    // The scene stops first, while the HTTP double and wall clock are still installed.
    stopScene();
    engine::MainThreadQueue::instance().clear();
    engine::HttpClient::setInstance(nullptr);
    http = nullptr;
    backend_.reset();
    // The slot holds a plain pointer to a member, so it must be emptied before the fixture is
    // destroyed.
    engine::WallClock::setCurrent(nullptr);
}

bool MatchFixture::playedEffect(const std::string& path) const {
    for (const engine::AudioCall& call : const_cast<MatchFixture*>(this)->audio().calls()) {
        if (call.kind == engine::AudioCall::Kind::PlayEffect && call.path == path) {
            return true;
        }
    }
    return false;
}

void MatchFixture::run(engine::Scene* scene) {
    engine::Director::getInstance().runWithScene(scene);
    frame();
}

engine::RecordingAudioEngine& MatchFixture::audio() {
    // The unchecked cast holds only while the engine installed by SetUp stays in place.
    return static_cast<engine::RecordingAudioEngine&>(engine::AudioEngine::getInstance());
}

}  // namespace matchtest
