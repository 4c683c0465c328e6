/*
 * Turns each playback call into an AudioCall entry plus a change to an in-memory model of music,
 * effects, volumes and loaded files. The entry keeps the arguments as the caller gave them, while
 * the model holds normalised values, so the two can differ. Both play methods open the device and
 * pass the path through accept(); a rejected file still leaves an entry and still opens the
 * device. The two finish methods stand in for time passing and leave no entry.
 */
#include "engine/audio/RecordingAudioEngine.h"

#include <algorithm>
#include <cstdio>

#include "engine/core/Log.h"

namespace engine {

// Paths are joined as std::string and only numbers go through the fixed buffer, so a long path is
// not cut off. %g drops trailing zeros: a volume of 0.50 gives "setEffectsVolume 0.5".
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
    // Reached only when kind holds a value outside the enum, since each enumerator returns above.
    return "?";
}

// An empty path is rejected even when no file check is installed, and the check is not called for
// it.
bool RecordingAudioEngine::accept(const std::string& path) {
    if (path.empty() || (fileCheck_ && !fileCheck_(path))) {
        log("AudioEngine: cannot play \"%s\" (missing or unreadable)", path.c_str());
        return false;
    }
    return true;
}

void RecordingAudioEngine::record(AudioCall call) {
    // With 8192 entries held, the next call drops the oldest 4096 and leaves 4097. References into
    // calls() do not survive this.
    if (calls_.size() >= 2 * kRecordedCalls) {
        // Dropped in blocks: each call stays amortised O(1).
        calls_.erase(calls_.begin(), calls_.begin() + kRecordedCalls);
    }
    calls_.push_back(std::move(call));
}

// Does nothing while the device is open, so deviceOpens_ rises again only after end() has closed
// it.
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
    record(call);
    openDevice();
    // Replaying the same path skips this block, so musicStarts_ goes on counting: two plays of one
    // file give 2, while a different file starts again at 1.
    if (path != musicPath_) {
        // One music buffer: the old file's data goes.
        loaded_.erase(musicPath_);
        musicPath_.clear();
        musicStarts_ = 0;
    }
    // A different old track is already gone here, so a rejected new file leaves silence and an
    // empty musicPath_. If the rejected path is the current one, its path and data stay and only
    // the playing stops.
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
    record(call);
    musicState_ = MusicState::Stopped;
    // Without release the path and the start count stay, so playing the same file later adds to
    // that count.
    if (releaseData) {
        loaded_.erase(musicPath_);
        musicPath_.clear();
        musicStarts_ = 0;
    }
}

void RecordingAudioEngine::pauseBackgroundMusic() {
    record(AudioCall(AudioCall::Kind::PauseMusic));
    if (musicState_ == MusicState::Playing) {
        musicState_ = MusicState::Paused;
    }
}

void RecordingAudioEngine::resumeBackgroundMusic() {
    record(AudioCall(AudioCall::Kind::ResumeMusic));
    if (musicState_ == MusicState::Paused) {
        musicState_ = MusicState::Playing;
    }
}

void RecordingAudioEngine::rewindBackgroundMusic() {
    record(AudioCall(AudioCall::Kind::RewindMusic));
    // Rewinding a paused track also makes it play. A stopped one stays stopped, even if its data
    // is still loaded.
    if (musicState_ != MusicState::Stopped) {
        musicState_ = MusicState::Playing;
        ++musicStarts_;
    }
}

void RecordingAudioEngine::setBackgroundMusicVolume(float volume) {
    AudioCall call(AudioCall::Kind::SetMusicVolume);
    call.volume = volume;
    record(call);
    // The entry above keeps the raw argument; only the model takes the clamped value.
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
        // Ids are taken only for accepted files, so a rejected one uses up no number and returns
        // kNoEffect.
        call.effect = nextEffect_++;
        loaded_.insert(path);
        if (effects_.size() >= kChannels) {
            // Every channel sounds: the oldest one-shot effect is over (a
            // device's are short), so a run that never finishes them keeps
            // no more than a device would.
            auto oldest = std::find_if(effects_.begin(), effects_.end(),
                                       [](const ActiveEffect& e) { return !e.loop; });
            // New effects go to the back, so the first match is the oldest one-shot. If all 16
            // loop, the search gives end() and the front one goes instead.
            effects_.erase(oldest != effects_.end() ? oldest : effects_.begin());
        }
        effects_.push_back(ActiveEffect{call.effect, path, loop, normalPitch(pitch), clampPan(pan),
                                        clampUnit(gain)});
    }
    // Recorded last, unlike in the other methods, so that the entry carries the id given out
    // above.
    record(call);
    return call.effect;
}

void RecordingAudioEngine::stopEffect(EffectId id) {
    AudioCall call(AudioCall::Kind::StopEffect);
    call.effect = id;
    record(call);
    // An unknown or already finished id matches nothing and changes only the record.
    std::erase_if(effects_, [id](const ActiveEffect& e) { return e.id == id; });
}

void RecordingAudioEngine::stopAllEffects() {
    record(AudioCall(AudioCall::Kind::StopAllEffects));
    effects_.clear();
}

void RecordingAudioEngine::setEffectsVolume(float volume) {
    AudioCall call(AudioCall::Kind::SetEffectsVolume);
    call.volume = volume;
    record(call);
    effectsVolume_ = clampUnit(volume);
}

// Volumes, the call record, the effect numbering and deviceOpens_ survive, so ids are not reused
// after a restart and the next play counts as a further opening.
void RecordingAudioEngine::end() {
    record(AudioCall(AudioCall::Kind::End));
    musicState_ = MusicState::Stopped;
    musicPath_.clear();
    musicStarts_ = 0;
    effects_.clear();
    loaded_.clear();
    started_ = false;
}

void RecordingAudioEngine::finishBackgroundMusic() {
    // Paused music cannot reach its end, so the call is ignored until it is resumed.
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
