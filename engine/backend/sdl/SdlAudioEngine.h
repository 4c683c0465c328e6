#pragma once
// SdlAudioEngine: the AudioEngine on SDL_mixer: one Mix_Music for the
// background music (MP3, OGG, WAV as SDL_mixer was built for), decoded
// chunks for effects, cached per file until end().
//
// SDL_mixer itself is loaded when the device opens (SdlMixer.h); a library
// that cannot be loaded counts as no device.
//
// The device opens on the first call that plays, or, after
// deferDeviceOpening(), only at openDeferredDevice(): opening probes the
// system's sound drivers, which can take longer than the whole first
// frame, so the program opens it once that frame is on screen; what was
// asked meanwhile is bookkeeping only, and the music asked for starts
// when the device opens. Without a sound device
// (a server, a container) the engine runs silent: one log line, and the
// same bookkeeping as with sound (music "plays" until stopped; effects get
// ids), so the game behaves the same.
//
// Threads: main thread only. SDL_mixer's callback thread only sets an
// atomic flag when a non-looping music ends.

#include <map>
#include <string>
#include <vector>

#include "engine/audio/AudioEngine.h"

struct _Mix_Music;
struct Mix_Chunk;

namespace engine::sdl {

struct SdlMixer;
inline constexpr const char* kMixerLibrary = "libSDL2_mixer-2.0.so.0";

class SdlAudioEngine final : public AudioEngine {
  public:
    /// `mixerLibrary`: the SDL_mixer file to load when sound is first needed.
    explicit SdlAudioEngine(std::string mixerLibrary = kMixerLibrary);
    ~SdlAudioEngine() override;
    SdlAudioEngine(const SdlAudioEngine&) = delete;
    SdlAudioEngine& operator=(const SdlAudioEngine&) = delete;

    void playBackgroundMusic(const std::string& path, bool loop) override;
    void stopBackgroundMusic(bool releaseData) override;
    void pauseBackgroundMusic() override;
    void resumeBackgroundMusic() override;
    void rewindBackgroundMusic() override;
    bool isBackgroundMusicPlaying() const override;
    float getBackgroundMusicVolume() const override { return musicVolume_; }
    void setBackgroundMusicVolume(float volume) override;

    EffectId playEffect(const std::string& path, bool loop, float pitch, float pan,
                        float gain) override;
    void stopEffect(EffectId id) override;
    void stopAllEffects() override;
    float getEffectsVolume() const override { return effectsVolume_; }
    void setEffectsVolume(float volume) override;

    void end() override;

    /// Calls that play do not open the device until openDeferredDevice().
    void deferDeviceOpening();
    /// Opens the device now (when deferred) and starts the music that is
    /// meant to be playing.
    void openDeferredDevice();

    /// True once a device is open (false while silent).
    bool hasDevice() const { return device_ == Device::Open; }

  private:
    enum class Device { Closed, Deferred, Open, Missing };
    enum class Music { Stopped, Playing, Paused };

    bool openDevice();  // false: silent
    bool startMusic();
    Mix_Chunk* chunk(const std::string& path);
    void forgetFinishedEffects();

    std::string mixerLibrary_;
    const SdlMixer* mix_ = nullptr;  // loaded with the device
    Device device_ = Device::Closed;
    Music music_ = Music::Stopped;
    std::string musicPath_;
    bool musicLoop_ = false;
    _Mix_Music* musicData_ = nullptr;
    float musicVolume_ = 1.0f;
    float effectsVolume_ = 1.0f;
    std::map<std::string, Mix_Chunk*> chunks_;
    struct Playing {
        EffectId id;
        int channel;
        float gain;
    };
    std::vector<Playing> effects_;
    EffectId nextEffect_ = 1;
};

}  // namespace engine::sdl
