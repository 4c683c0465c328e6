#pragma once
// SdlMixer: SDL_mixer's entry points, loaded from the shared library when
// sound is first needed instead of linked into the program. SDL_mixer
// brings about fifty libraries of its own (decoders, sound servers); loading
// them at start would delay the first frame, and the sound device opens only
// after it anyway (SdlAudioEngine).
//
// A library that cannot be loaded, or lacks an entry point, gives one log
// line ("Audio: cannot load SDL_mixer …; playing silently") and null, so
// the game runs silent.
//
// Main thread only (like SdlAudioEngine).

#include <SDL2/SDL_mixer.h>

#include <string>

namespace engine::sdl {

struct SdlMixer {
    decltype(&::Mix_OpenAudio) OpenAudio = nullptr;
    decltype(&::Mix_CloseAudio) CloseAudio = nullptr;
    decltype(&::Mix_Init) Init = nullptr;
    decltype(&::Mix_Quit) Quit = nullptr;
    decltype(&::Mix_AllocateChannels) AllocateChannels = nullptr;
    decltype(&::Mix_HookMusicFinished) HookMusicFinished = nullptr;
    decltype(&::Mix_LoadMUS) LoadMUS = nullptr;
    decltype(&::Mix_FreeMusic) FreeMusic = nullptr;
    decltype(&::Mix_PlayMusic) PlayMusic = nullptr;
    decltype(&::Mix_HaltMusic) HaltMusic = nullptr;
    decltype(&::Mix_PauseMusic) PauseMusic = nullptr;
    decltype(&::Mix_ResumeMusic) ResumeMusic = nullptr;
    decltype(&::Mix_PausedMusic) PausedMusic = nullptr;
    decltype(&::Mix_PlayingMusic) PlayingMusic = nullptr;
    decltype(&::Mix_VolumeMusic) VolumeMusic = nullptr;
    decltype(&::Mix_LoadWAV) LoadWAV = nullptr;
    decltype(&::Mix_FreeChunk) FreeChunk = nullptr;
    decltype(&::Mix_PlayChannel) PlayChannel = nullptr;
    decltype(&::Mix_HaltChannel) HaltChannel = nullptr;
    decltype(&::Mix_Playing) Playing = nullptr;
    decltype(&::Mix_Volume) Volume = nullptr;
    decltype(&::Mix_SetPanning) SetPanning = nullptr;

    /// The entry points of `file`, loaded on the first call for that file
    /// and kept for the process (null, logged once per file, when it cannot
    /// be had).
    static const SdlMixer* load(const std::string& file);
};

}  // namespace engine::sdl
