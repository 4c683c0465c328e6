// The sound manager on the recording audio engine and the settings store.

#include <cstdio>
#include <string>
#include <vector>

#include "MediaFixture.h"
#include "services/QYMusicUtil.h"

namespace mediatest {
namespace {

using engine::AudioCall;
using engine::RecordingAudioEngine;

// Checks the sound manager from both of its sides: the calls it makes on the recording audio
// engine and the switches it keeps in the settings store. Most tests build their own QYMusicUtil,
// issue requests and read the recorded calls, clearing the list first where only the next step
// counts. The manager remembers which music was wanted separately from what is playing, and many
// tests turn on that: music asked for while switched off starts later, whereas a plain stop
// forgets it. The persistence tests put a store backed by a file in place of the fixture's.
class QYMusicUtilTest : public MediaFixture {
  protected:
    // Looked up on every call, since some tests replace the store and a kept reference would then
    // point to the destroyed one.
    engine::KeyValueStore& store() { return engine::KeyValueStore::getInstance(); }

    // Keeps the order of the calls, so a test can compare whole sequences and not just counts.
    std::vector<AudioCall::Kind> kinds() const {
        std::vector<AudioCall::Kind> out;
        for (const AudioCall& call :
             static_cast<RecordingAudioEngine&>(engine::AudioEngine::getInstance()).calls()) {
            out.push_back(call.kind);
        }
        return out;
    }
    std::size_t count(AudioCall::Kind kind) const {
        std::size_t n = 0;
        for (AudioCall::Kind k : kinds()) {
            n += k == kind ? 1 : 0;
        }
        return n;
    }
};

TEST_F(QYMusicUtilTest, FreshInstallHasEverySwitchOnAndFullVolumes) {
    // Lowered beforehand, so the full volumes below must have been set by the manager's
    // constructor.
    engine::AudioEngine::getInstance().setBackgroundMusicVolume(0.3f);
    engine::AudioEngine::getInstance().setEffectsVolume(0.3f);
    QYMusicUtil music;
    EXPECT_TRUE(music.getSoundSwitch());
    EXPECT_TRUE(music.getBGMusicSwitch());
    EXPECT_TRUE(music.getEffectSwitch());
    EXPECT_EQ(music.getPresentBGSoundId(), -1);
    EXPECT_FLOAT_EQ(audio().getBackgroundMusicVolume(), 1.0f);
    EXPECT_FLOAT_EQ(audio().getEffectsVolume(), 1.0f);
    // The switches read as on by default, and reading them stores nothing.
    EXPECT_EQ(store().writeCount(), 0u);
}

TEST_F(QYMusicUtilTest, TheGameSharesOneInstance) {
    EXPECT_NE(QYMusicUtil::getInstrins(), nullptr);
    EXPECT_EQ(QYMusicUtil::getInstrins(), QYMusicUtil::getInstrins());
}

TEST_F(QYMusicUtilTest, EffectsPlayTheirFileOnceAtNeutralPitchPanAndGain) {
    const std::vector<std::pair<int, std::string>> table = {
        {0, "sound/e_btnClicked.mp3"},   {1, "sound/e_selected.mp3"}, {2, "sound/e_clear.mp3"},
        {3, "sound/e_matchSuccess.mp3"}, {4, "sound/e_win.mp3"},      {5, "sound/e_fail.mp3"},
        {6, "sound/e_fanye.mp3"},
    };
    QYMusicUtil music;
    for (const auto& [id, file] : table) {
        SCOPED_TRACE(id);
        audio().clearCalls();
        music.playEffic(id);
        // Must be an ASSERT: back() on an empty list is undefined, and one recorded play
        // guarantees there is an entry.
        ASSERT_EQ(count(AudioCall::Kind::PlayEffect), 1u);
        const AudioCall& call = audio().calls().back();
        EXPECT_EQ(call.path, file);
        EXPECT_FALSE(call.loop);
        EXPECT_FLOAT_EQ(call.pitch, 1.0f);
        EXPECT_FLOAT_EQ(call.pan, 0.0f);
        EXPECT_FLOAT_EQ(call.gain, 1.0f);
        EXPECT_TRUE(engine::FileUtils::getInstance().isFileExist(file));
    }
}

TEST_F(QYMusicUtilTest, UnknownIdsPlayNothing) {
    QYMusicUtil music;
    // Gives the unknown music id further down something to stop.
    music.playBgSound(1);
    audio().clearCalls();
    // 7 is one past the last effect, 6.
    for (int id : {7, -1, 100}) {
        music.playEffic(id);
    }
    EXPECT_EQ(count(AudioCall::Kind::PlayEffect), 0u);

    // An unknown music stops the one that played and records none.
    music.playBgSound(2);
    EXPECT_EQ(count(AudioCall::Kind::PlayMusic), 0u);
    EXPECT_FALSE(music.isBGSound());
    EXPECT_EQ(music.getPresentBGSoundId(), -1);

    // A negative id is ignored altogether.
    music.playBgSound(0);
    audio().clearCalls();
    music.playBgSound(-1);
    EXPECT_TRUE(audio().calls().empty());
    EXPECT_EQ(music.getPresentBGSoundId(), 0);
}

TEST_F(QYMusicUtilTest, BackgroundMusicLoopsAndTheSameIdTwiceOnlyResumes) {
    QYMusicUtil music;
    music.playBgSound(1);
    EXPECT_EQ(audio().musicPath(), "sound/bg_main.mp3");
    EXPECT_TRUE(audio().musicLoops());
    EXPECT_EQ(audio().musicStarts(), 1);
    audio().clearCalls();

    music.playBgSound(1);
    // musicStarts() is not reset by clearCalls(), so it still counts the first start. A restart
    // would make it 2.
    EXPECT_EQ(audio().musicStarts(), 1);
    EXPECT_EQ(kinds(), std::vector<AudioCall::Kind>{AudioCall::Kind::ResumeMusic});
    EXPECT_EQ(music.getPresentBGSoundId(), 1);

    // Another id stops the old music, keeping its data, and plays the new.
    audio().clearCalls();
    music.playBgSound(0);
    // Guards the three indexed reads. Further calls may follow them, so the size is a lower bound.
    ASSERT_GE(audio().calls().size(), 3u);
    EXPECT_EQ(audio().calls()[0].kind, AudioCall::Kind::SetMusicVolume);
    EXPECT_EQ(audio().calls()[1].kind, AudioCall::Kind::StopMusic);
    // With release set, the engine would be told to drop the old music's data as well.
    EXPECT_FALSE(audio().calls()[1].release);
    EXPECT_EQ(audio().calls()[2].kind, AudioCall::Kind::PlayMusic);
    EXPECT_EQ(audio().musicPath(), "sound/bg_game.mp3");
    EXPECT_EQ(music.getPresentBGSoundId(), 0);
}

TEST_F(QYMusicUtilTest, MusicAskedForWhileSwitchedOffStartsWhenSwitchedOn) {
    QYMusicUtil music;
    music.setSoundSwitch(false);
    // Nothing reaches the engine, but the id is remembered, and that is what setSoundSwitch(true)
    // starts from.
    music.playBgSound(0);
    EXPECT_EQ(count(AudioCall::Kind::PlayMusic), 0u);
    EXPECT_FALSE(music.isBGSound());

    music.setSoundSwitch(true);
    EXPECT_EQ(audio().musicState(), RecordingAudioEngine::MusicState::Playing);
    EXPECT_EQ(audio().musicPath(), "sound/bg_game.mp3");

    // The same through the music switch alone.
    music.setBGMusicSwitch(false);
    EXPECT_FALSE(music.isBGSound());
    // Replaces the remembered music while the switch is off. Music 0 was the last to play, so
    // hearing bg_main afterwards shows that the newest request wins.
    music.playBgSound(1);
    EXPECT_FALSE(music.isBGSound());
    music.setBGMusicSwitch(true);
    EXPECT_EQ(audio().musicPath(), "sound/bg_main.mp3");
    EXPECT_TRUE(music.isBGSound());
}

TEST_F(QYMusicUtilTest, EffectSwitchOffSilencesEffectsButNotMusic) {
    QYMusicUtil music;
    music.playBgSound(1);
    music.playEffic(2);
    // Makes sure an effect is running, or the empty list after the switch would prove nothing.
    ASSERT_EQ(audio().activeEffects().size(), 1u);
    music.setEffectSwitch(false);
    EXPECT_TRUE(audio().activeEffects().empty());  // stopped at once
    audio().clearCalls();
    music.playEffic(0);
    EXPECT_EQ(count(AudioCall::Kind::PlayEffect), 0u);
    EXPECT_EQ(audio().musicState(), RecordingAudioEngine::MusicState::Playing);
}

TEST_F(QYMusicUtilTest, SoundSwitchOffStopsMusicAndEffectsAtOnce) {
    QYMusicUtil music;
    music.playBgSound(0);
    music.playEffic(4);
    music.setSoundSwitch(false);
    EXPECT_FALSE(music.isBGSound());
    EXPECT_TRUE(audio().activeEffects().empty());
    audio().clearCalls();
    // With the master switch off, neither call may touch the engine, so the whole list is checked,
    // not just the plays.
    music.playEffic(0);
    music.resumeSound(false);
    EXPECT_TRUE(audio().calls().empty());
}

TEST_F(QYMusicUtilTest, OnlyTheAllSoundSwitchIsWrittenWhenUnchanged) {
    const std::string path = ::testing::TempDir() + "media_music_writes.kv";
    // Removes what an aborted earlier run may have left, since stored switches would upset the
    // write counts.
    std::remove(path.c_str());
    engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(path));
    QYMusicUtil music;
    // Both switches are on already, so setting them to true must not write. The all-sound switch
    // below writes even when its value stays the same.
    music.setBGMusicSwitch(true);
    music.setEffectSwitch(true);
    EXPECT_EQ(store().writeCount(), 0u);
    EXPECT_FALSE(store().hasKey(QYMusicUtil::kKeyBgMusic));
    EXPECT_FALSE(store().hasKey(QYMusicUtil::kKeyEffect));

    music.setSoundSwitch(true);
    EXPECT_EQ(store().writeCount(), 1u);
    // The fallback passed is the opposite of the expected value, so a missing key fails here. The
    // two reads below do the same.
    EXPECT_TRUE(store().getBool(QYMusicUtil::kKeyAllSound, false));

    music.setBGMusicSwitch(false);
    music.setEffectSwitch(false);
    // One write from the all-sound switch and one for each of the two real changes.
    EXPECT_EQ(store().writeCount(), 3u);
    EXPECT_FALSE(store().getBool(QYMusicUtil::kKeyBgMusic, true));
    EXPECT_FALSE(store().getBool(QYMusicUtil::kKeyEffect, true));
    engine::KeyValueStore::setInstance(nullptr);
    std::remove(path.c_str());
}

TEST_F(QYMusicUtilTest, SwitchesSurviveARestartOfTheSettingsStore) {
    const std::string path = ::testing::TempDir() + "media_music_switches.kv";
    std::remove(path.c_str());
    struct Case {
        bool all, bg, effect;
    };
    // The file is kept between cases, so each starts from the switches of the one before. The last
    // case therefore has to turn three stored false values back to true, which a manager that
    // skipped those writes would fail.
    for (const Case& c : {Case{false, true, true}, Case{true, false, true}, Case{true, true, false},
                          Case{false, false, false}, Case{true, true, true}}) {
        SCOPED_TRACE(testing::Message() << c.all << c.bg << c.effect);
        engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(path));
        {
            QYMusicUtil music;
            music.setSoundSwitch(c.all);
            music.setBGMusicSwitch(c.bg);
            music.setEffectSwitch(c.effect);
        }
        // A new process: the store reads the file again, the manager reads
        // the store.
        engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(path));
        QYMusicUtil restarted;
        EXPECT_EQ(restarted.getSoundSwitch(), c.all);
        EXPECT_EQ(restarted.getBGMusicSwitch(), c.bg);
        EXPECT_EQ(restarted.getEffectSwitch(), c.effect);
    }
    engine::KeyValueStore::setInstance(nullptr);
    std::remove(path.c_str());
}

TEST_F(QYMusicUtilTest, PauseAndResumeFollowTheEngineAndTheMasterSwitch) {
    QYMusicUtil music;
    music.playBgSound(1);
    music.pauseSound();
    EXPECT_EQ(audio().musicState(), RecordingAudioEngine::MusicState::Paused);
    // Passing false goes on from the pause, so the count of starts stays 1. Passing true starts
    // the music over, even though it is already playing.
    music.resumeSound(false);
    EXPECT_EQ(audio().musicState(), RecordingAudioEngine::MusicState::Playing);
    EXPECT_EQ(audio().musicStarts(), 1);
    music.resumeSound(true);
    EXPECT_EQ(audio().musicStarts(), 2);  // rewound to the start

    // Nothing to resume once it was stopped; the wish is forgotten.
    music.stopBgSound();
    audio().clearCalls();
    music.resumeSound(false);
    EXPECT_TRUE(audio().calls().empty());
    EXPECT_EQ(music.getPresentBGSoundId(), -1);
}

TEST_F(QYMusicUtilTest, StopAllKeepsTheMusicForResumeAll) {
    QYMusicUtil music;
    music.playBgSound(0);
    music.playEffic(1);
    music.stopAllMusicAndEffect();
    // Asks isBGSound() and not getPresentBGSoundId(), which would forget the music while it is
    // stopped and leave resumeAllMusicAndEffect nothing to start.
    EXPECT_FALSE(music.isBGSound());
    EXPECT_TRUE(audio().activeEffects().empty());
    music.resumeAllMusicAndEffect();
    EXPECT_EQ(audio().musicState(), RecordingAudioEngine::MusicState::Playing);
    EXPECT_EQ(audio().musicPath(), "sound/bg_game.mp3");

    // Asking for the id while nothing plays forgets it.
    music.stopAllMusicAndEffect();
    EXPECT_EQ(music.getPresentBGSoundId(), -1);
}

TEST_F(QYMusicUtilTest, EndShutsTheDeviceDownAndTheNextSoundOpensItAgain) {
    QYMusicUtil music;
    music.playBgSound(1);
    music.playEffic(3);
    music.endMusicUtil();
    EXPECT_FALSE(audio().isStarted());
    EXPECT_FALSE(music.isBGSound());
    EXPECT_TRUE(audio().activeEffects().empty());
    // The shutdown has to come last, since a later call could open the device again, as the effect
    // below does.
    EXPECT_EQ(audio().calls().back().kind, AudioCall::Kind::End);
    music.playEffic(0);
    EXPECT_TRUE(audio().isStarted());
    // The first opening served the music and effect before the end, the second this effect.
    EXPECT_EQ(audio().deviceOpens(), 2);
}

}  // namespace
}  // namespace mediatest
