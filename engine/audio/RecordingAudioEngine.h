#pragma once
// RecordingAudioEngine: the headless audio backend. It plays nothing; it
// keeps the state a real device would have (which music is loaded, whether
// it plays or is paused, the effects that sound, the volumes) and records
// every call, so tests ask "what would the player hear".
//
// Simulation: music plays until stopped; a test ends a non-looping music
// with finishBackgroundMusic(). An effect sounds until stopped or until a
// test calls finishEffects() (a looping one only stops when stopped). With
// a file check installed, a file it rejects is "missing": one log line, no
// sound — as a real backend does.
//
// Bounds, so a long headless run keeps what a device would: at most
// kChannels effects sound at once (a further one ends the oldest one-shot
// effect, looping ones only when all are looping), and the record keeps the
// most recent calls, at least kRecordedCalls of them (older ones are
// dropped in blocks).
//
// Threads: main thread only.

#include <cstddef>
#include <functional>
#include <set>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"

namespace engine {

struct AudioCall {
    enum class Kind {
        PlayMusic,
        StopMusic,
        PauseMusic,
        ResumeMusic,
        RewindMusic,
        SetMusicVolume,
        PlayEffect,
        StopEffect,
        StopAllEffects,
        SetEffectsVolume,
        End,
    };
    explicit AudioCall(Kind k) : kind(k) {}

    Kind kind;
    std::string path;      // PlayMusic, PlayEffect
    bool loop = false;     // PlayMusic, PlayEffect
    bool release = false;  // StopMusic
    float pitch = 1.0f;    // PlayEffect, as given
    float pan = 0.0f;      // PlayEffect, as given
    float gain = 1.0f;     // PlayEffect, as given
    float volume = 1.0f;   // SetMusicVolume, SetEffectsVolume, as given
    AudioEngine::EffectId effect = AudioEngine::kNoEffect;  // PlayEffect (result), StopEffect

    /// One line, e.g. "playEffect sound/e_clear.mp3 loop=0 pitch=1 pan=0 gain=1".
    std::string describe() const;
};

class RecordingAudioEngine final : public AudioEngine {
  public:
    enum class MusicState { Stopped, Playing, Paused };

    /// Effects sounding at once, as the desktop mixer's channels.
    static constexpr std::size_t kChannels = 16;
    static constexpr std::size_t kRecordedCalls = 4096;

    void playBackgroundMusic(const std::string& path, bool loop) override;
    void stopBackgroundMusic(bool releaseData) override;
    void pauseBackgroundMusic() override;
    void resumeBackgroundMusic() override;
    void rewindBackgroundMusic() override;
    bool isBackgroundMusicPlaying() const override { return musicState_ != MusicState::Stopped; }
    float getBackgroundMusicVolume() const override { return musicVolume_; }
    void setBackgroundMusicVolume(float volume) override;

    EffectId playEffect(const std::string& path, bool loop, float pitch, float pan,
                        float gain) override;
    void stopEffect(EffectId id) override;
    void stopAllEffects() override;
    float getEffectsVolume() const override { return effectsVolume_; }
    void setEffectsVolume(float volume) override;

    void end() override;

    // --- simulation ---
    /// A file check (e.g. "exists under the resource root"); null: every
    /// file plays.
    void setFileCheck(std::function<bool(const std::string& path)> check) {
        fileCheck_ = std::move(check);
    }
    /// The music reaches its end: a looping one starts over (counted), a
    /// non-looping one stops.
    void finishBackgroundMusic();
    /// Every non-looping effect reaches its end.
    void finishEffects();

    // --- what a test asks ---
    MusicState musicState() const { return musicState_; }
    /// The loaded music (empty when none); kept after stop(false).
    const std::string& musicPath() const { return musicPath_; }
    bool musicLoops() const { return musicLoop_; }
    /// How often the current music started from its beginning (play, rewind,
    /// loop).
    int musicStarts() const { return musicStarts_; }
    /// Decoded files held (music kept by stop(false), effects played).
    const std::set<std::string>& loadedData() const { return loaded_; }

    struct ActiveEffect {
        EffectId id;
        std::string path;
        bool loop;
        float pitch, pan, gain;
    };
    const std::vector<ActiveEffect>& activeEffects() const { return effects_; }

    /// Whether the device is open; it opens on the first call that plays.
    bool isStarted() const { return started_; }
    /// How many times the device was opened.
    int deviceOpens() const { return deviceOpens_; }

    /// The calls, oldest first (the most recent, at least kRecordedCalls).
    const std::vector<AudioCall>& calls() const { return calls_; }
    /// calls() as lines (AudioCall::describe).
    std::vector<std::string> callLines() const;
    void clearCalls() { calls_.clear(); }

  private:
    void record(AudioCall call);
    bool accept(const std::string& path);
    void openDevice();

    std::function<bool(const std::string&)> fileCheck_;
    MusicState musicState_ = MusicState::Stopped;
    std::string musicPath_;
    bool musicLoop_ = false;
    int musicStarts_ = 0;
    float musicVolume_ = 1.0f;
    float effectsVolume_ = 1.0f;
    std::set<std::string> loaded_;
    std::vector<ActiveEffect> effects_;
    EffectId nextEffect_ = 1;
    bool started_ = false;
    int deviceOpens_ = 0;
    std::vector<AudioCall> calls_;
};

}  // namespace engine
