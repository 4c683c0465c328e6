/*
 * Maps ids to sound files and passes playback on to the audio engine, gated by three switches. The
 * background id is kept apart from what is actually playing: playBgSound records it even when a
 * switch keeps the music silent, and the switch setters and resumeAllMusicAndEffect hand the
 * recorded id back to playBgSound. Stopping through the engine directly therefore keeps the id,
 * while stopBgSound drops it.
 */
#include "services/QYMusicUtil.h"

#include <array>

#include "engine/audio/AudioEngine.h"
#include "engine/store/KeyValueStore.h"

namespace {

constexpr std::array<const char*, 2> kBackgroundFiles = {
    "sound/bg_game.mp3",  // 0: during a match
    "sound/bg_main.mp3",  // 1: the lobby
};

constexpr std::array<const char*, 7> kEffectFiles = {
    "sound/e_btnClicked.mp3",    // 0: a button press
    "sound/e_selected.mp3",      // 1: a tile is selected
    "sound/e_clear.mp3",         // 2: a pair is cleared
    "sound/e_matchSuccess.mp3",  // 3: an opponent was found
    "sound/e_win.mp3",           // 4: match won
    "sound/e_fail.mp3",          // 5: match lost
    "sound/e_fanye.mp3",         // 6: page turn
};

// Returns an empty string for an id outside the table, which callers take as "no such sound". With
// the two background files, id 1 is the last valid one and 2 gives the empty string. The negative
// test comes first because the cast would turn -1 into a huge index.
template <std::size_t N>
std::string fileOf(const std::array<const char*, N>& files, int id) {
    if (id < 0 || static_cast<std::size_t>(id) >= files.size()) {
        return {};
    }
    return files[static_cast<std::size_t>(id)];
}

engine::AudioEngine& audio() {
    return engine::AudioEngine::getInstance();
}

engine::KeyValueStore& store() {
    return engine::KeyValueStore::getInstance();
}

}  // namespace

QYMusicUtil* QYMusicUtil::getInstrins() {
    static QYMusicUtil* instance = new QYMusicUtil();  // lives until the process ends
    return instance;
}

QYMusicUtil::QYMusicUtil()
    : allSound_(store().getBool(kKeyAllSound, true)),
      effect_(store().getBool(kKeyEffect, true)),
      bgMusic_(store().getBool(kKeyBgMusic, true)) {
    audio().setBackgroundMusicVolume(1.0f);
    audio().setEffectsVolume(1.0f);
}

std::string QYMusicUtil::backgroundFile(int id) {
    return fileOf(kBackgroundFiles, id);
}

std::string QYMusicUtil::effectFile(int id) {
    return fileOf(kEffectFiles, id);
}

// A negative id returns at once and leaves the current music alone, which makes it harmless to
// pass a recorded kNoBackground. An id past the table, such as 2, goes further: it stops the music
// and records kNoBackground.
void QYMusicUtil::playBgSound(int id) {
    if (id < 0) {
        return;
    }
    // Asking for the music that is already playing resumes it instead of starting the file again
    // from the beginning.
    if (isBGSound() && id == presentBgId_) {
        resumeSound(false);
        return;
    }
    audio().setBackgroundMusicVolume(1.0f);
    if (isBGSound()) {
        audio().stopBackgroundMusic(false);
    }
    const std::string file = backgroundFile(id);
    // Recorded before the switches are tested, so that switching sound on later knows what to
    // start.
    presentBgId_ = file.empty() ? kNoBackground : id;
    if (allSound_ && bgMusic_ && presentBgId_ != kNoBackground) {
        audio().playBackgroundMusic(file, true);
    }
}

void QYMusicUtil::stopBgSound() {
    if (isBGSound()) {
        audio().stopBackgroundMusic(false);
    }
    presentBgId_ = kNoBackground;
}

void QYMusicUtil::pauseSound() {
    audio().pauseBackgroundMusic();
}

void QYMusicUtil::resumeSound(bool rewind) {
    if (!allSound_ || !isBGSound()) {
        return;
    }
    if (rewind) {
        audio().rewindBackgroundMusic();
    } else {
        audio().resumeBackgroundMusic();
    }
}

bool QYMusicUtil::isBGSound() const {
    return audio().isBackgroundMusicPlaying();
}

// This query can change state: when the engine reports no music, the recorded id is dropped, and a
// later switch-on has nothing to start.
int QYMusicUtil::getPresentBGSoundId() {
    if (!isBGSound()) {
        presentBgId_ = kNoBackground;
    }
    return presentBgId_;
}

void QYMusicUtil::playEffic(int id) {
    if (!allSound_ || !effect_) {
        return;
    }
    audio().setEffectsVolume(1.0f);
    const std::string file = effectFile(id);
    if (file.empty()) {
        return;
    }
    audio().playEffect(file, false, 1.0f, 0.0f, 1.0f);
}

void QYMusicUtil::stopEffect() {
    audio().stopAllEffects();
}

void QYMusicUtil::stopAllMusicAndEffect() {
    audio().stopBackgroundMusic(false);
    audio().stopAllEffects();
}

void QYMusicUtil::resumeAllMusicAndEffect() {
    playBgSound(presentBgId_);
}

void QYMusicUtil::endMusicUtil() {
    audio().stopBackgroundMusic(false);
    audio().stopAllEffects();
    audio().end();
}

void QYMusicUtil::setSoundSwitch(bool on) {
    // Must be set before playBgSound, which reads it. Switching on can still leave the music
    // silent if bgMusic_ is off.
    allSound_ = on;
    if (on) {
        playBgSound(presentBgId_);
    } else {
        audio().stopBackgroundMusic(false);
        audio().stopAllEffects();
    }
    store().setBool(kKeyAllSound, on);
}

void QYMusicUtil::setBGMusicSwitch(bool on) {
    if (on == bgMusic_) {
        return;
    }
    bgMusic_ = on;
    if (on) {
        playBgSound(presentBgId_);
    } else {
        // Goes to the engine rather than through stopBgSound, so presentBgId_ survives for the
        // next switch-on.
        audio().stopBackgroundMusic(false);
    }
    store().setBool(kKeyBgMusic, on);
}

void QYMusicUtil::setEffectSwitch(bool on) {
    if (on == effect_) {
        return;
    }
    effect_ = on;
    if (!on) {
        audio().stopAllEffects();
    }
    store().setBool(kKeyEffect, on);
}
