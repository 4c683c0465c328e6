#pragma once
// AudioEngine: the game's one background-music channel and its one-shot
// effects. A backend (SDL_mixer on the desktop, RecordingAudioEngine in
// headless runs and tests) implements it; the game reaches it through the
// process-wide accessor and never sees which backend plays.
//
// What it does not do: mixing rules, fading, streaming from the network.
//
// Threads: every function, the accessor included, is for the main thread
// only. Backends that play on a device thread keep that thread to
// themselves.
//
// Semantics every backend keeps (the recording backend is the reference and
// tests/services checks them):
// - One background music at a time. Playing a new one stops the old one.
// - isBackgroundMusicPlaying() is true from playBackgroundMusic until the
//   music is stopped, ends (a non-looping one), or end() is called — paused
//   music counts as playing, so that "pause in the background, resume in the
//   foreground only if it plays" works.
// - pause/resume/rewind act only on music that is loaded and not stopped;
//   otherwise they do nothing. rewind starts it again from the beginning and
//   plays it, also when it was paused.
// - stopBackgroundMusic(false) keeps the decoded data, so the same file
//   starts again without loading; stopBackgroundMusic(true) releases it.
// - playEffect plays a file once (or looping) and returns an id (never
//   kNoEffect) or kNoEffect when the file cannot be played, after one log
//   line naming it. Volumes and gains are clamped to [0, 1], pan to
//   [-1, 1]; a pitch <= 0 means 1. Backends that cannot change the pitch
//   ignore it.
// - end() stops everything and releases the device and all sound data; the
//   volumes are kept. The next call that plays opens the device again.
// - A file that is missing or does not decode gets one log line and no
//   sound, never a crash.

#include <memory>
#include <string>

namespace engine {

class AudioEngine {
  public:
    using EffectId = unsigned;
    static constexpr EffectId kNoEffect = 0;

    virtual ~AudioEngine() = default;

    // --- background music (main thread) ---
    virtual void playBackgroundMusic(const std::string& path, bool loop) = 0;
    virtual void stopBackgroundMusic(bool releaseData) = 0;
    virtual void pauseBackgroundMusic() = 0;
    virtual void resumeBackgroundMusic() = 0;
    virtual void rewindBackgroundMusic() = 0;
    virtual bool isBackgroundMusicPlaying() const = 0;
    virtual float getBackgroundMusicVolume() const = 0;
    virtual void setBackgroundMusicVolume(float volume) = 0;

    // --- effects (main thread) ---
    virtual EffectId playEffect(const std::string& path, bool loop, float pitch, float pan,
                                float gain) = 0;
    virtual void stopEffect(EffectId id) = 0;
    virtual void stopAllEffects() = 0;
    virtual float getEffectsVolume() const = 0;
    virtual void setEffectsVolume(float volume) = 0;

    // --- device (main thread) ---
    virtual void end() = 0;

    /// Main thread. The installed backend; a silent RecordingAudioEngine when
    /// none was installed.
    static AudioEngine& getInstance();
    /// Main thread. Installs `engine` (null: back to the silent default) and
    /// returns the previous one, so a test can restore it. References
    /// obtained from getInstance() before the call are invalid after it if
    /// the caller drops the returned engine.
    static std::unique_ptr<AudioEngine> setInstance(std::unique_ptr<AudioEngine> engine);

    /// Helpers for backends: the documented clamping.
    static float clampUnit(float value);
    static float clampPan(float value);
    static float normalPitch(float value) { return value > 0.0f ? value : 1.0f; }
};

}  // namespace engine
