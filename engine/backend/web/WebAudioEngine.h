#pragma once
// WebAudioEngine: sound through the browser. The MP3s are fetched from the
// page's resource folder and decoded by the browser (Web Audio's
// decodeAudioData); music is one looping buffer source behind a gain,
// effects are buffer sources with their own rate (pitch), panner and gain,
// decoded once and kept per file. A file that cannot be fetched or decoded
// is logged once and plays as silence.
//
// Browsers start sound only after the user's first gesture: the context is
// resumed on the first pointer or key press; sounds asked for before that
// are silent (music started earlier begins with the gesture).
//
// Main thread only.

#include <string>

#include "engine/audio/AudioEngine.h"

namespace engine::web {

class WebAudioEngine final : public AudioEngine {
  public:
    WebAudioEngine();
    ~WebAudioEngine() override;

    void playBackgroundMusic(const std::string& path, bool loop) override;
    void stopBackgroundMusic(bool releaseData) override;
    void pauseBackgroundMusic() override;
    void resumeBackgroundMusic() override;
    void rewindBackgroundMusic() override;
    bool isBackgroundMusicPlaying() const override { return musicPlaying_; }
    float getBackgroundMusicVolume() const override { return musicVolume_; }
    void setBackgroundMusicVolume(float volume) override;

    EffectId playEffect(const std::string& path, bool loop, float pitch, float pan,
                        float gain) override;
    void stopEffect(EffectId id) override;
    void stopAllEffects() override;
    float getEffectsVolume() const override { return effectsVolume_; }
    void setEffectsVolume(float volume) override;

    void end() override;

  private:
    bool musicPlaying_ = false;
    float musicVolume_ = 1.0f;
    float effectsVolume_ = 1.0f;
    EffectId nextEffect_ = 1;
    bool ended_ = false;
};

}  // namespace engine::web
