/*
 * Loads the SDL_mixer library at run time and fills a table of function pointers, through which
 * callers reach it without linking to it. SdlMixer::load() looks the file up in a process-wide
 * cache and opens it on the first request. A library lacking even one of the listed functions is
 * rejected whole, so a table that is returned has no null entry among them.
 */
#include "engine/backend/sdl/SdlMixer.h"

#include <SDL2/SDL_loadso.h>

#include <map>
#include <memory>

#include "engine/core/Log.h"

namespace engine::sdl {
namespace {

// Casts the symbol to the type of the field it fills, so that field's declaration must match the
// library's function exactly. Only the first absent name is kept: if Mix_Init and Mix_Quit are
// both absent, the log names Mix_Init.
template <typename Function>
bool entry(void* library, const char* name, Function& out, std::string& missing) {
    out = reinterpret_cast<Function>(SDL_LoadFunction(library, name));
    if (out == nullptr && missing.empty()) {
        missing = name;
    }
    return out != nullptr;
}

std::unique_ptr<SdlMixer> open(const std::string& file) {
    void* library = SDL_LoadObject(file.c_str());
    if (library == nullptr) {
        log("Audio: cannot load SDL_mixer (%s); playing silently", SDL_GetError());
        return nullptr;
    }
    auto mixer = std::make_unique<SdlMixer>();
    std::string missing;
    entry(library, "Mix_OpenAudio", mixer->OpenAudio, missing);
    entry(library, "Mix_CloseAudio", mixer->CloseAudio, missing);
    entry(library, "Mix_Init", mixer->Init, missing);
    entry(library, "Mix_Quit", mixer->Quit, missing);
    entry(library, "Mix_AllocateChannels", mixer->AllocateChannels, missing);
    entry(library, "Mix_HookMusicFinished", mixer->HookMusicFinished, missing);
    entry(library, "Mix_LoadMUS", mixer->LoadMUS, missing);
    entry(library, "Mix_FreeMusic", mixer->FreeMusic, missing);
    entry(library, "Mix_PlayMusic", mixer->PlayMusic, missing);
    entry(library, "Mix_HaltMusic", mixer->HaltMusic, missing);
    entry(library, "Mix_PauseMusic", mixer->PauseMusic, missing);
    entry(library, "Mix_ResumeMusic", mixer->ResumeMusic, missing);
    entry(library, "Mix_PausedMusic", mixer->PausedMusic, missing);
    entry(library, "Mix_PlayingMusic", mixer->PlayingMusic, missing);
    entry(library, "Mix_VolumeMusic", mixer->VolumeMusic, missing);
    entry(library, "Mix_LoadWAV", mixer->LoadWAV, missing);
    entry(library, "Mix_FreeChunk", mixer->FreeChunk, missing);
    entry(library, "Mix_PlayChannel", mixer->PlayChannel, missing);
    entry(library, "Mix_HaltChannel", mixer->HaltChannel, missing);
    entry(library, "Mix_Playing", mixer->Playing, missing);
    entry(library, "Mix_Volume", mixer->Volume, missing);
    entry(library, "Mix_SetPanning", mixer->SetPanning, missing);
    if (!missing.empty()) {
        log("Audio: cannot load SDL_mixer (%s has no %s); playing silently", file.c_str(),
            missing.c_str());
        // The half-filled table is discarded together with the library, so no pointer into
        // unloaded code gets out.
        SDL_UnloadObject(library);
        return nullptr;
    }
    // Kept loaded for the process: its threads and hooks may outlive an engine.
    return mixer;
}

}  // namespace

const SdlMixer* SdlMixer::load(const std::string& file) {
    static std::map<std::string, std::unique_ptr<SdlMixer>> loaded;
    auto it = loaded.find(file);
    if (it == loaded.end()) {
        // A null result is cached too: a file that failed is not tried or logged again in this
        // process, even after the engine's end() allows another search for a device. Entries are
        // never erased, so returned pointers stay valid while the cache lives.
        it = loaded.emplace(file, open(file)).first;
    }
    return it->second.get();
}

}  // namespace engine::sdl
