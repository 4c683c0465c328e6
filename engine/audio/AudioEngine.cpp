/*
 * Keeps the installed backend in one static slot, from which getInstance picks, with a recording
 * engine as fallback while the slot is empty.
 */
#include "engine/audio/AudioEngine.h"

#include <algorithm>
#include <utility>

#include "engine/audio/RecordingAudioEngine.h"

namespace engine {
namespace {

std::unique_ptr<AudioEngine>& installedEngine() {
    static std::unique_ptr<AudioEngine> engine;
    return engine;
}

}  // namespace

AudioEngine& AudioEngine::getInstance() {
    static RecordingAudioEngine silent;
    std::unique_ptr<AudioEngine>& engine = installedEngine();
    return engine ? *engine : silent;
}

std::unique_ptr<AudioEngine> AudioEngine::setInstance(std::unique_ptr<AudioEngine> engine) {
    // Ownership of the old engine moves to the caller, so ignoring the result destroys it.
    return std::exchange(installedEngine(), std::move(engine));
}

float AudioEngine::clampUnit(float value) {
    // NaN compares false everywhere; it becomes 0.
    return value > 0.0f ? std::min(value, 1.0f) : 0.0f;
}

float AudioEngine::clampPan(float value) {
    // The negated test lets NaN in too: NaN, unequal to itself, gives 0, while -3 gives -1.
    if (!(value > -1.0f)) {
        return value != value ? 0.0f : -1.0f;
    }
    return std::min(value, 1.0f);
}

}  // namespace engine
