#include "engine/audio/RecordingAudioEngine.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/Log.h"

namespace engine {

std::string AudioCall::describe() const {
    char buffer[96];
    switch (kind) {
        case Kind::PlayMusic:
            return "playBackgroundMusic " + path + (loop ? " loop" : " once");
        case Kind::StopMusic:
            return release ? "stopBackgroundMusic release" : "stopBackgroundMusic keep";
        case Kind::PauseMusic:
            return "pauseBackgroundMusic";
        case Kind::ResumeMusic:
            return "resumeBackgroundMusic";
        case Kind::RewindMusic:
            return "rewindBackgroundMusic";
        case Kind::SetMusicVolume:
            std::snprintf(buffer, sizeof buffer, "setBackgroundMusicVolume %g", volume);
            return buffer;
        case Kind::PlayEffect:
            std::snprintf(buffer, sizeof buffer, " loop=%d pitch=%g pan=%g gain=%g", loop ? 1 : 0,
                          pitch, pan, gain);
            return "playEffect " + path + buffer;
        case Kind::StopEffect:
            return "stopEffect " + std::to_string(effect);
        case Kind::StopAllEffects:
            return "stopAllEffects";
        case Kind::SetEffectsVolume:
            std::snprintf(buffer, sizeof buffer, "setEffectsVolume %g", volume);
            return buffer;
        case Kind::End:
            return "end";
    }
    return "?";
}

bool RecordingAudioEngine::accept(const std::string& path) {
    if (path.empty() || (fileCheck_ && !fileCheck_(path))) {
        log("AudioEngine: cannot play \"%s\" (missing or unreadable)", path.c_str());
        return false;
    }
    return true;
}

void RecordingAudioEngine::openDevice() {
    if (!started_) {
        started_ = true;
        ++deviceOpens_;
    }
}

void RecordingAudioEngine::playBackgroundMusic(const std::string& path, bool loop) {
    AudioCall call(AudioCall::Kind::PlayMusic);
    call.path = path;
    call.loop = loop;
    calls_.push_back(call);
    openDevice();
    if (path != musicPath_) {
        // One music buffer: the old file's data goes.
        loaded_.erase(musicPath_);
        musicPath_.clear();
        musicStarts_ = 0;
    }
    if (!accept(path)) {
        musicState_ = MusicState::Stopped;
        return;
    }
    musicPath_ = path;
    musicLoop_ = loop;
    loaded_.insert(path);
    musicState_ = MusicState::Playing;
    ++musicStarts_;
}

void RecordingAudioEngine::stopBackgroundMusic(bool releaseData) {
    AudioCall call(AudioCall::Kind::StopMusic);
    call.release = releaseData;
    calls_.push_back(call);
    musicState_ = MusicState::Stopped;
    if (releaseData) {
        loaded_.erase(musicPath_);
        musicPath_.clear();
        musicStarts_ = 0;
    }
}

void RecordingAudioEngine::pauseBackgroundMusic() {
    calls_.push_back(AudioCall(AudioCall::Kind::PauseMusic));
    if (musicState_ == MusicState::Playing) {
        musicState_ = MusicState::Paused;
    }
}

void RecordingAudioEngine::resumeBackgroundMusic() {
    calls_.push_back(AudioCall(AudioCall::Kind::ResumeMusic));
    if (musicState_ == MusicState::Paused) {
        musicState_ = MusicState::Playing;
    }
}

void RecordingAudioEngine::rewindBackgroundMusic() {
    calls_.push_back(AudioCall(AudioCall::Kind::RewindMusic));
    if (musicState_ != MusicState::Stopped) {
        musicState_ = MusicState::Playing;
        ++musicStarts_;
    }
}

void RecordingAudioEngine::setBackgroundMusicVolume(float volume) {
    AudioCall call(AudioCall::Kind::SetMusicVolume);
    call.volume = volume;
    calls_.push_back(call);
    musicVolume_ = clampUnit(volume);
}

AudioEngine::EffectId RecordingAudioEngine::playEffect(const std::string& path, bool loop,
                                                       float pitch, float pan, float gain) {
    AudioCall call(AudioCall::Kind::PlayEffect);
    call.path = path;
    call.loop = loop;
    call.pitch = pitch;
    call.pan = pan;
    call.gain = gain;
    openDevice();
    if (accept(path)) {
        call.effect = nextEffect_++;
        loaded_.insert(path);
        effects_.push_back(ActiveEffect{call.effect, path, loop, normalPitch(pitch), clampPan(pan),
                                        clampUnit(gain)});
    }
    calls_.push_back(call);
    return call.effect;
}

void RecordingAudioEngine::stopEffect(EffectId id) {
    AudioCall call(AudioCall::Kind::StopEffect);
    call.effect = id;
    calls_.push_back(call);
    std::erase_if(effects_, [id](const ActiveEffect& e) { return e.id == id; });
}

void RecordingAudioEngine::stopAllEffects() {
    calls_.push_back(AudioCall(AudioCall::Kind::StopAllEffects));
    effects_.clear();
}

void RecordingAudioEngine::setEffectsVolume(float volume) {
    AudioCall call(AudioCall::Kind::SetEffectsVolume);
    call.volume = volume;
    calls_.push_back(call);
    effectsVolume_ = clampUnit(volume);
}

void RecordingAudioEngine::end() {
    calls_.push_back(AudioCall(AudioCall::Kind::End));
    musicState_ = MusicState::Stopped;
    musicPath_.clear();
    musicStarts_ = 0;
    effects_.clear();
    loaded_.clear();
    started_ = false;
}

void RecordingAudioEngine::finishBackgroundMusic() {
    if (musicState_ != MusicState::Playing) {
        return;
    }
    if (musicLoop_) {
        ++musicStarts_;
    } else {
        musicState_ = MusicState::Stopped;
    }
}

void RecordingAudioEngine::finishEffects() {
    std::erase_if(effects_, [](const ActiveEffect& e) { return !e.loop; });
}

std::vector<std::string> RecordingAudioEngine::callLines() const {
    std::vector<std::string> lines;
    lines.reserve(calls_.size());
    for (const AudioCall& call : calls_) {
        lines.push_back(call.describe());
    }
    return lines;
}

}  // namespace engine
