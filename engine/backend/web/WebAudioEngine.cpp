/*
 * Plays music and effects through a Web Audio context held in JavaScript, with the C++ class as a
 * thin layer that resolves paths, limits values and remembers volumes and flags. A sound is
 * fetched and decoded on first use and its buffer is then shared by later plays, so a first start
 * is asynchronous and its callback must check what has changed since. The constructor opens the
 * context and end() closes it; the other script functions return at once when there is none, so a
 * browser without Web Audio just stays silent.
 */
#include "engine/backend/web/WebAudioEngine.h"

#include <emscripten/emscripten.h>

#include "engine/platform/FileUtils.h"

// The sound state lives on the JavaScript side (Module.mivoAudio); these
// functions are its whole interface.
// clang-format off
EM_JS(void, mivo_audio_open, (), {
    if (Module.mivoAudio) return;
    var Ctx = window.AudioContext || window.webkitAudioContext;
    if (!Ctx) { console.log("Audio: the browser has no Web Audio; the game is silent"); return; }
    var a = { ctx: new Ctx(), buffers: {}, failed: {}, effects: {}, music: null,
              musicGain: null, musicPath: "", musicLoop: true, musicVolume: 1, effectsVolume: 1 };
    a.musicGain = a.ctx.createGain();
    a.musicGain.connect(a.ctx.destination);
    var resume = function() { if (a.ctx.state !== "running") a.ctx.resume(); };
    // A touch activates the page only when it ends (a mouse press when it
    // starts): resume on whichever of these comes first.
    ["pointerdown", "pointerup", "touchend", "keydown"].forEach(function(type) {
        window.addEventListener(type, resume, true);
    });
    a.load = function(path, done) {
        // A cached buffer is handed over inside this call, so callers must have their state ready
        // before they call load().
        if (a.buffers[path]) { done(a.buffers[path]); return; }
        if (a.failed[path]) { done(null); return; }
        fetch(path).then(function(r) {
            // fetch() resolves for a 404 too; without the throw the error page would go to the
            // decoder.
            if (!r.ok) throw new Error("HTTP " + r.status);
            return r.arrayBuffer();
        }).then(function(bytes) { return a.ctx.decodeAudioData(bytes); })
          .then(function(buffer) { a.buffers[path] = buffer; done(buffer); })
          .catch(function(e) {
              a.failed[path] = true;
              console.log("Audio: cannot play '" + path + "' (" + e.message + "); it stays silent");
              done(null);
          });
    };
    Module.mivoAudio = a;
});

EM_JS(void, mivo_audio_music_play, (const char* url, int loop), {
    var a = Module.mivoAudio; if (!a) return;
    var path = UTF8ToString(url);
    if (a.music) { try { a.music.stop(); } catch (e) {} a.music = null; }
    a.musicPath = path; a.musicLoop = loop !== 0;
    var token = {}; a.musicToken = token;
    a.load(path, function(buffer) {
        // The token tells whether this request is still the latest. If track B is asked for while
        // A is loading, A's token no longer matches and only B starts; a stop sets the token to
        // null and discards both.
        if (!buffer || a.musicToken !== token) return;
        var source = a.ctx.createBufferSource();
        source.buffer = buffer; source.loop = a.musicLoop;
        source.connect(a.musicGain); source.start();
        a.music = source;
    });
});

EM_JS(void, mivo_audio_music_stop, (int release), {
    var a = Module.mivoAudio; if (!a) return;
    a.musicToken = null;
    if (a.music) { try { a.music.stop(); } catch (e) {} a.music = null; }
    if (release && a.musicPath) delete a.buffers[a.musicPath];
});

EM_JS(void, mivo_audio_music_pause, (int paused), {
    var a = Module.mivoAudio; if (!a) return;
    // The music gain mutes a paused track; effects keep playing.
    a.musicGain.gain.value = paused ? 0 : a.musicVolume;
});

// The volume is kept beside the gain so that resuming can restore it: at 0.4, a pause sets the
// gain to 0 and the resume sets it back to 0.4.
EM_JS(void, mivo_audio_music_volume, (float volume), {
    var a = Module.mivoAudio; if (!a) return;
    a.musicVolume = volume; a.musicGain.gain.value = volume;
});

// Nothing is queued while the context is suspended: started sources would wait and then all sound
// together at the resume.
EM_JS(void, mivo_audio_effect_play, (int id, const char* url, int loop, float pitch, float pan, float gain), {
    var a = Module.mivoAudio; if (!a) return;
    if (a.ctx.state !== "running") return;
    var path = UTF8ToString(url);
    a.load(path, function(buffer) {
        if (!buffer) return;
        var source = a.ctx.createBufferSource();
        source.buffer = buffer; source.loop = loop !== 0; source.playbackRate.value = pitch;
        // The gain is fixed at the start: 0.5 with an effects volume of 0.5 gives 0.25, and a
        // later volume change reaches only effects started after it.
        var g = a.ctx.createGain(); g.gain.value = gain * a.effectsVolume;
        var node = source;
        // node is the end of the chain so far; without a stereo panner the source goes straight to
        // its gain and pan is ignored.
        if (a.ctx.createStereoPanner) {
            var p = a.ctx.createStereoPanner(); p.pan.value = pan; node.connect(p); node = p;
        }
        node.connect(g); g.connect(a.ctx.destination);
        source.onended = function() { delete a.effects[id]; };
        a.effects[id] = source;
        source.start();
    });
});

EM_JS(void, mivo_audio_effect_stop, (int id), {
    var a = Module.mivoAudio; if (!a) return;
    var s = a.effects[id];
    if (s) { try { s.stop(); } catch (e) {} delete a.effects[id]; }
});

EM_JS(void, mivo_audio_effects_stop, (), {
    var a = Module.mivoAudio; if (!a) return;
    for (var id in a.effects) { try { a.effects[id].stop(); } catch (e) {} }
    a.effects = {};
});

EM_JS(void, mivo_audio_effects_volume, (float volume), {
    var a = Module.mivoAudio; if (!a) return;
    a.effectsVolume = volume;
});

EM_JS(void, mivo_audio_close, (), {
    var a = Module.mivoAudio; if (!a) return;
    for (var id in a.effects) { try { a.effects[id].stop(); } catch (e) {} }
    if (a.music) { try { a.music.stop(); } catch (e) {} }
    a.ctx.close();
    Module.mivoAudio = null;
});
// clang-format on

namespace engine::web {
namespace {

std::string url(const std::string& path) {
    // The resource root is the page's resource folder on the same origin.
    return FileUtils::getInstance().fullPathForFilename(path);
}

}  // namespace

WebAudioEngine::WebAudioEngine() {
    mivo_audio_open();
}

WebAudioEngine::~WebAudioEngine() {
    end();
}

void WebAudioEngine::playBackgroundMusic(const std::string& path, bool loop) {
    if (ended_) {
        return;
    }
    mivo_audio_music_play(url(path).c_str(), loop ? 1 : 0);
    // A pause leaves the music gain at 0, so a new track would be silent without this.
    mivo_audio_music_pause(0);
    musicPlaying_ = true;
}

void WebAudioEngine::stopBackgroundMusic(bool releaseData) {
    mivo_audio_music_stop(releaseData ? 1 : 0);
    musicPlaying_ = false;
}

void WebAudioEngine::pauseBackgroundMusic() {
    mivo_audio_music_pause(1);
    musicPlaying_ = false;
}

void WebAudioEngine::resumeBackgroundMusic() {
    mivo_audio_music_pause(0);
    musicPlaying_ = true;
}

void WebAudioEngine::rewindBackgroundMusic() {
    // A buffer source cannot seek; the track starts again from its file.
    (void)this;
}

void WebAudioEngine::setBackgroundMusicVolume(float volume) {
    musicVolume_ = clampUnit(volume);
    mivo_audio_music_volume(musicVolume_);
}

AudioEngine::EffectId WebAudioEngine::playEffect(const std::string& path, bool loop, float pitch,
                                                 float pan, float gain) {
    if (ended_) {
        return kNoEffect;
    }
    // The id is given before loading ends, so it does not tell whether the effect will sound.
    EffectId id = nextEffect_++;
    mivo_audio_effect_play(static_cast<int>(id), url(path).c_str(), loop ? 1 : 0,
                           normalPitch(pitch), clampPan(pan), clampUnit(gain));
    return id;
}

void WebAudioEngine::stopEffect(EffectId id) {
    mivo_audio_effect_stop(static_cast<int>(id));
}

void WebAudioEngine::stopAllEffects() {
    mivo_audio_effects_stop();
}

void WebAudioEngine::setEffectsVolume(float volume) {
    effectsVolume_ = clampUnit(volume);
    mivo_audio_effects_volume(effectsVolume_);
}

// Called at shutdown and again by the destructor; ended_ lets only the first call close the
// context, and later play calls return early.
void WebAudioEngine::end() {
    if (ended_) {
        return;
    }
    ended_ = true;
    musicPlaying_ = false;
    mivo_audio_close();
}

}  // namespace engine::web
