#pragma once
// QYMusicUtil: the one place where the game plays sound. Small ids name the
// files (background music 0 = match, 1 = lobby; effects 0 = click … 6 = page
// turn), and three switches the player sets — all sound, background music,
// effects — gate what is heard and are kept in the key-value store, so they
// survive a restart.
//
// The audio engine and the store are reached through their process-wide
// accessors on every call, never held, so a backend installed later (or a
// test's recording engine) is the one that plays.
//
// Threads: main thread only, like the audio engine and the store.

#include <string>

class QYMusicUtil {
  public:
    static constexpr const char* kKeyAllSound = "QYMusicUtil_KEY_ISALLSOUND";
    static constexpr const char* kKeyEffect = "QYMusicUtil_KEY_ISEFFECT";
    static constexpr const char* kKeyBgMusic = "QYMusicUtil_KEY_ISBGMUSIC";
    static constexpr int kNoBackground = -1;

    /// The game's instance, created on the first call and never destroyed.
    static QYMusicUtil* getInstrins();

    /// What the first getInstrins() does: reads the three switches from the
    /// store (default on) and sets both volumes to full. The game never
    /// makes one of its own; a second instance is what a new process would
    /// see (tests restart the sound manager this way).
    QYMusicUtil();
    QYMusicUtil(const QYMusicUtil&) = delete;
    QYMusicUtil& operator=(const QYMusicUtil&) = delete;

    // --- background music ---
    /// Switches the music to `id` (0 or 1). Asking while it is switched off
    /// still records the wish; switching on later starts it. An unknown id
    /// stops the music and records none.
    void playBgSound(int id);
    /// Stops the music and forgets which one was wanted.
    void stopBgSound();
    /// Pauses the music whatever the switches say (the app leaves the screen).
    void pauseSound();
    /// Resumes (or, with `rewind`, restarts) music that the engine still
    /// reports as playing; nothing while all sound is off.
    void resumeSound(bool rewind);
    bool isBGSound() const;
    /// The music asked for, or -1; forgets it when nothing plays any more.
    int getPresentBGSoundId();

    // --- effects ---
    void playEffic(int id);
    void stopEffect();

    // --- everything ---
    /// Stops music and effects but remembers the music for
    /// resumeAllMusicAndEffect.
    void stopAllMusicAndEffect();
    void resumeAllMusicAndEffect();
    /// Stops everything and shuts the audio device down (leaving the game).
    void endMusicUtil();

    // --- the player's switches (persisted) ---
    bool getSoundSwitch() const { return allSound_; }
    bool getBGMusicSwitch() const { return bgMusic_; }
    bool getEffectSwitch() const { return effect_; }
    /// Always stores and persists, also when unchanged.
    void setSoundSwitch(bool on);
    /// These two do nothing (and write nothing) when unchanged.
    void setBGMusicSwitch(bool on);
    void setEffectSwitch(bool on);

    /// The file of a background id / effect id; "" for an unknown id.
    static std::string backgroundFile(int id);
    static std::string effectFile(int id);

  private:
    bool allSound_ = true;
    bool effect_ = true;
    bool bgMusic_ = true;
    int presentBgId_ = kNoBackground;
};
