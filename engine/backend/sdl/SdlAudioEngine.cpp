/*
 * Plays one background music and a set of short effects through a table of SDL_mixer functions,
 * while keeping its own record of what should be sounding. The play calls first try openDevice();
 * without a device they still update the record, so state queries and effect ids keep working in
 * silence. Whether music counts as playing depends on both music_ and the flag set by the mixer's
 * thread. Music and chunks are decoded only once a device is open, and end() halts playback before
 * it frees them and closes the device.
 */
#include "engine/backend/sdl/SdlAudioEngine.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <utility>

#include "engine/backend/sdl/SdlMixer.h"
#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"

namespace engine::sdl {
namespace {

// Set on SDL_mixer's thread when a music reaches its end (not when stopped:
// the flag is cleared before every stop and start).
std::atomic<bool> musicEnded{false};

void onMusicFinished() {
    musicEnded.store(true);
}

// Scales a 0 to 1 volume to SDL_mixer's integer range, where MIX_MAX_VOLUME is 128: 0.5 becomes
// 64.
int mixVolume(float unit) {
    return static_cast<int>(std::lround(unit * MIX_MAX_VOLUME));
}

}  // namespace

SdlAudioEngine::SdlAudioEngine(std::string mixerLibrary) : mixerLibrary_(std::move(mixerLibrary)) {}

SdlAudioEngine::~SdlAudioEngine() {
    end();
}

// Missing is remembered until end(), so a failed opening is not probed and logged again on every
// play. Deferred is refused as well; openDeferredDevice() must first turn it back into Closed.
bool SdlAudioEngine::openDevice() {
    if (device_ == Device::Open) {
        return true;
    }
    if (device_ == Device::Missing || device_ == Device::Deferred) {
        return false;
    }
    if (mix_ == nullptr) {
        mix_ = SdlMixer::load(mixerLibrary_);
    }
    if (mix_ == nullptr) {
        device_ = Device::Missing;  // logged by the loader
        return false;
    }
    if (SDL_InitSubSystem(SDL_INIT_AUDIO) != 0 ||
        mix_->OpenAudio(44100, MIX_DEFAULT_FORMAT, 2, 2048) != 0) {
        log("Audio: no sound device (%s); playing silently", SDL_GetError());
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
        device_ = Device::Missing;
        return false;
    }
    mix_->Init(MIX_INIT_MP3 | MIX_INIT_OGG);
    // At most 16 effects sound at once; with all channels busy, PlayChannel(-1, ...) returns -1
    // and playEffect() gives kNoEffect.
    mix_->AllocateChannels(16);
    mix_->HookMusicFinished(&onMusicFinished);
    // A volume set before the device opened was only stored, so it is applied here.
    mix_->VolumeMusic(mixVolume(musicVolume_));
    device_ = Device::Open;
    return true;
}

// Works only from Closed: a device already open, or already found missing, stays as it is.
void SdlAudioEngine::deferDeviceOpening() {
    if (device_ == Device::Closed) {
        device_ = Device::Deferred;
    }
}

void SdlAudioEngine::openDeferredDevice() {
    if (device_ != Device::Deferred) {
        return;
    }
    // openDevice() turns Deferred away, so the state has to change before the call.
    device_ = Device::Closed;
    if (!openDevice() || musicPath_.empty()) {
        return;
    }
    musicData_ = mix_->LoadMUS(FileUtils::getInstance().fullPathForFilename(musicPath_).c_str());
    if (musicData_ == nullptr) {
        log("Audio: cannot decode music '%s': %s", musicPath_.c_str(), Mix_GetError());
        return;
    }
    // Music paused during the wait is loaded but not started; resumeBackgroundMusic() starts it
    // later, since the mixer then has nothing paused to resume.
    if (music_ == Music::Playing) {
        music_ = startMusic() ? Music::Playing : Music::Stopped;
    }
}

// --- music -------------------------------------------------------------------

bool SdlAudioEngine::startMusic() {
    musicEnded.store(false);
    if (device_ != Device::Open || musicData_ == nullptr) {
        return true;  // silent: the bookkeeping is the music
    }
    // Here -1 repeats until halted and 1 plays once, unlike PlayChannel(), whose count is of extra
    // repeats, so 0 plays once.
    if (mix_->PlayMusic(musicData_, musicLoop_ ? -1 : 1) != 0) {
        log("Audio: cannot play music '%s': %s", musicPath_.c_str(), Mix_GetError());
        return false;
    }
    mix_->VolumeMusic(mixVolume(musicVolume_));
    return true;
}

void SdlAudioEngine::playBackgroundMusic(const std::string& path, bool loop) {
    bool sound = openDevice();
    // The same path is loaded again when it was recorded in silence and a device has since opened;
    // otherwise a repeated path reuses the decoded music and only restarts it.
    if (path != musicPath_ || (sound && musicData_ == nullptr)) {
        musicEnded.store(false);
        if (musicData_ != nullptr) {
            mix_->HaltMusic();
            mix_->FreeMusic(musicData_);
            musicData_ = nullptr;
        }
        // The old music is forgotten before the new file is checked, so a missing or undecodable
        // file leaves the state Stopped with no path.
        musicPath_.clear();
        music_ = Music::Stopped;
        FileUtils& files = FileUtils::getInstance();
        if (!files.isFileExist(path)) {
            log("Audio: music file '%s' not found", path.c_str());
            return;
        }
        if (sound) {
            musicData_ = mix_->LoadMUS(files.fullPathForFilename(path).c_str());
            if (musicData_ == nullptr) {
                log("Audio: cannot decode music '%s': %s", path.c_str(), Mix_GetError());
                return;
            }
        }
        musicPath_ = path;
    }
    musicLoop_ = loop;
    if (device_ == Device::Open) {
        // Halting comes before startMusic(), which clears the ended flag, so an end signalled by
        // the old run cannot mark the new one as finished.
        mix_->HaltMusic();
    }
    music_ = startMusic() ? Music::Playing : Music::Stopped;
}

// Without releaseData the path and decoded music stay, so playing the same path again needs no
// second decoding.
void SdlAudioEngine::stopBackgroundMusic(bool releaseData) {
    musicEnded.store(false);
    if (device_ == Device::Open) {
        mix_->HaltMusic();
    }
    music_ = Music::Stopped;
    if (releaseData) {
        if (musicData_ != nullptr) {
            mix_->FreeMusic(musicData_);
            musicData_ = nullptr;
        }
        musicPath_.clear();
    }
}

void SdlAudioEngine::pauseBackgroundMusic() {
    if (!isBackgroundMusicPlaying() || music_ != Music::Playing) {
        return;
    }
    if (device_ == Device::Open) {
        mix_->PauseMusic();
    }
    music_ = Music::Paused;
}

void SdlAudioEngine::resumeBackgroundMusic() {
    if (!isBackgroundMusicPlaying() || music_ != Music::Paused) {
        return;
    }
    if (device_ == Device::Open) {
        if (mix_->PausedMusic() != 0) {
            mix_->ResumeMusic();
        } else {
            startMusic();  // paused before the device opened
        }
    }
    music_ = Music::Playing;
}

// Paused music counts as playing here, so rewinding it also sets it going again; music that has
// ended or was stopped is left alone.
void SdlAudioEngine::rewindBackgroundMusic() {
    if (!isBackgroundMusicPlaying()) {
        return;
    }
    if (device_ == Device::Open) {
        mix_->HaltMusic();
    }
    music_ = startMusic() ? Music::Playing : Music::Stopped;
}

bool SdlAudioEngine::isBackgroundMusicPlaying() const {
    // A non-looping music that reached its end no longer plays.
    return music_ != Music::Stopped && !musicEnded.load();
}

void SdlAudioEngine::setBackgroundMusicVolume(float volume) {
    musicVolume_ = clampUnit(volume);
    if (device_ == Device::Open) {
        mix_->VolumeMusic(mixVolume(musicVolume_));
    }
}

// --- effects -----------------------------------------------------------------

Mix_Chunk* SdlAudioEngine::chunk(const std::string& path) {
    // Needs an open device, since a miss calls through mix_. Chunks stay owned by the cache until
    // end(), because a channel may still be reading one. A failed decoding is not cached, so the
    // next request tries again.
    auto it = chunks_.find(path);
    if (it != chunks_.end()) {
        return it->second;
    }
    Mix_Chunk* loaded = mix_->LoadWAV(FileUtils::getInstance().fullPathForFilename(path).c_str());
    if (loaded == nullptr) {
        log("Audio: cannot decode effect '%s': %s", path.c_str(), Mix_GetError());
        return nullptr;
    }
    chunks_[path] = loaded;
    return loaded;
}

void SdlAudioEngine::forgetFinishedEffects() {
    if (device_ != Device::Open) {
        return;  // silent: an effect "sounds" until stopped
    }
    effects_.erase(
        std::remove_if(effects_.begin(), effects_.end(),
                       [this](const Playing& e) { return mix_->Playing(e.channel) == 0; }),
        effects_.end());
}

AudioEngine::EffectId SdlAudioEngine::playEffect(const std::string& path, bool loop,
                                                 float /*pitch: SDL_mixer cannot*/, float pan,
                                                 float gain) {
    bool sound = openDevice();
    // The file is checked even in silence, so a wrong path gives kNoEffect with or without a
    // device.
    if (!FileUtils::getInstance().isFileExist(path)) {
        log("Audio: effect file '%s' not found", path.c_str());
        return kNoEffect;
    }
    forgetFinishedEffects();
    EffectId id = nextEffect_++;
    // When the counter comes round to kNoEffect it skips to 1, so a running effect never gets the
    // id that means failure.
    if (nextEffect_ == kNoEffect) {
        nextEffect_ = 1;
    }
    if (!sound) {
        effects_.push_back(Playing{id, -1, clampUnit(gain)});
        return id;
    }
    Mix_Chunk* data = chunk(path);
    if (data == nullptr) {
        return kNoEffect;
    }
    int channel = mix_->PlayChannel(-1, data, loop ? -1 : 0);
    if (channel < 0) {
        log("Audio: no free channel for effect '%s': %s", path.c_str(), Mix_GetError());
        return kNoEffect;
    }
    float g = clampUnit(gain);
    // The shared volume and the effect's own gain multiply: 0.5 and 0.5 give 0.25, which is 32 of
    // 128.
    mix_->Volume(channel, mixVolume(effectsVolume_ * g));
    float p = clampPan(pan);
    // Panning only lowers the side turned away from: pan 0 gives 255 and 255, while pan 0.5 gives
    // left 128 and right 255.
    auto left = static_cast<Uint8>(std::lround(255.0f * std::min(1.0f, 1.0f - p)));
    auto right = static_cast<Uint8>(std::lround(255.0f * std::min(1.0f, 1.0f + p)));
    mix_->SetPanning(channel, left, right);
    // A channel reused by this effect belongs to it alone now.
    effects_.erase(std::remove_if(effects_.begin(), effects_.end(),
                                  [&](const Playing& e) { return e.channel == channel; }),
                   effects_.end());
    effects_.push_back(Playing{id, channel, g});
    return id;
}

void SdlAudioEngine::stopEffect(EffectId id) {
    auto it = std::find_if(effects_.begin(), effects_.end(),
                           [&](const Playing& e) { return e.id == id; });
    if (it == effects_.end()) {
        return;
    }
    // An effect recorded in silence has channel -1, which HaltChannel() would take as every
    // channel.
    if (device_ == Device::Open && it->channel >= 0) {
        mix_->HaltChannel(it->channel);
    }
    effects_.erase(it);
}

void SdlAudioEngine::stopAllEffects() {
    if (device_ == Device::Open) {
        mix_->HaltChannel(-1);
    }
    effects_.clear();
}

void SdlAudioEngine::setEffectsVolume(float volume) {
    effectsVolume_ = clampUnit(volume);
    if (device_ == Device::Open) {
        for (const Playing& e : effects_) {
            mix_->Volume(e.channel, mixVolume(effectsVolume_ * e.gain));
        }
    }
}

// --- device ------------------------------------------------------------------

void SdlAudioEngine::end() {
    musicEnded.store(false);
    music_ = Music::Stopped;
    musicPath_.clear();
    effects_.clear();
    if (device_ == Device::Open) {
        mix_->HaltChannel(-1);
        mix_->HaltMusic();
        mix_->HookMusicFinished(nullptr);
    }
    // Music and chunks come only from an open device, so mix_ is set whenever there is something
    // to free. This must happen before CloseAudio() and Quit().
    if (musicData_ != nullptr) {
        mix_->FreeMusic(musicData_);
        musicData_ = nullptr;
    }
    for (auto& [path, data] : chunks_) {
        mix_->FreeChunk(data);
    }
    chunks_.clear();
    if (device_ == Device::Open) {
        mix_->CloseAudio();
        mix_->Quit();
        SDL_QuitSubSystem(SDL_INIT_AUDIO);
    }
    // A missing device is looked for again on the next play.
    device_ = Device::Closed;
}

}  // namespace engine::sdl
