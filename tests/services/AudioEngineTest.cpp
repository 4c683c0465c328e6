/*
 * Drives a recording audio engine through music, effect, volume and shutdown calls and checks the
 * state and call log it keeps. No sound has to run out: finishBackgroundMusic and finishEffects
 * act as the moment a track or effect reaches its end. The RecordingAudioEngine tests each build
 * their own engine and share nothing. The accessor test at the end swaps the process-wide instance
 * and must put the default back, or later users would get an engine that is already destroyed.
 */
#include <gtest/gtest.h>

#include <memory>

#include "engine/audio/AudioEngine.h"
#include "engine/audio/RecordingAudioEngine.h"
#include "engine/core/Log.h"

namespace engine {
namespace {

using State = RecordingAudioEngine::MusicState;

// Follows musicStarts through one track: play makes it 1, resume leaves it, rewind makes it 2, and
// the loop starting over makes it 3.
TEST(RecordingAudioEngine, MusicLifecycleAndPausedCountsAsPlaying) {
    RecordingAudioEngine audio;
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    EXPECT_FALSE(audio.isStarted());

    audio.playBackgroundMusic("sound/bg_main.mp3", true);
    EXPECT_TRUE(audio.isStarted());
    EXPECT_EQ(audio.musicState(), State::Playing);
    EXPECT_TRUE(audio.musicLoops());
    EXPECT_EQ(audio.musicStarts(), 1);

    audio.pauseBackgroundMusic();
    EXPECT_EQ(audio.musicState(), State::Paused);
    EXPECT_TRUE(audio.isBackgroundMusicPlaying()) << "paused music must count as playing";

    audio.resumeBackgroundMusic();
    EXPECT_EQ(audio.musicState(), State::Playing);
    EXPECT_EQ(audio.musicStarts(), 1) << "resume continues, it does not restart";

    // Pausing first matters: rewinding from Playing would not show that rewind also leaves the
    // paused state.
    audio.pauseBackgroundMusic();
    audio.rewindBackgroundMusic();
    EXPECT_EQ(audio.musicState(), State::Playing) << "rewind plays again, also when paused";
    EXPECT_EQ(audio.musicStarts(), 2);

    audio.finishBackgroundMusic();
    EXPECT_TRUE(audio.isBackgroundMusicPlaying()) << "looping music starts over";
    EXPECT_EQ(audio.musicStarts(), 3);
}

TEST(RecordingAudioEngine, StopKeepsOrReleasesData) {
    RecordingAudioEngine audio;
    audio.playBackgroundMusic("sound/bg_game.mp3", true);
    // False keeps the path and the loaded data although nothing plays any more; true, further
    // down, drops both.
    audio.stopBackgroundMusic(false);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    EXPECT_EQ(audio.musicPath(), "sound/bg_game.mp3");
    EXPECT_EQ(audio.loadedData().count("sound/bg_game.mp3"), 1u);

    // Nothing to act on once stopped.
    audio.resumeBackgroundMusic();
    // The path is still set at this point, so resume and rewind must go by the stopped state and
    // not by whether a path is known.
    audio.rewindBackgroundMusic();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());

    // The music is already stopped, yet this call must still release the data that the first stop
    // kept.
    audio.stopBackgroundMusic(true);
    EXPECT_EQ(audio.musicPath(), "");
    EXPECT_EQ(audio.loadedData().count("sound/bg_game.mp3"), 0u);
}

TEST(RecordingAudioEngine, NewMusicReplacesOldAndOnceMusicEnds) {
    RecordingAudioEngine audio;
    audio.playBackgroundMusic("sound/bg_main.mp3", true);
    audio.playBackgroundMusic("sound/bg_game.mp3", false);
    EXPECT_EQ(audio.musicPath(), "sound/bg_game.mp3");
    EXPECT_EQ(audio.loadedData().count("sound/bg_main.mp3"), 0u);
    // Two plays were made but the count is 1: it belongs to the current music and begins anew when
    // another track replaces it.
    EXPECT_EQ(audio.musicStarts(), 1);
    audio.finishBackgroundMusic();
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
}

TEST(RecordingAudioEngine, EffectsGetIdsAndStop) {
    RecordingAudioEngine audio;
    auto a = audio.playEffect("sound/e_clear.mp3", false, 1.0f, 0.0f, 1.0f);
    auto b = audio.playEffect("sound/e_btnClicked.mp3", true, 0.0f, -3.0f, 2.0f);
    EXPECT_NE(a, AudioEngine::kNoEffect);
    EXPECT_NE(b, AudioEngine::kNoEffect);
    EXPECT_NE(a, b);
    // An assertion rather than an expectation, because the lines below index into the list.
    ASSERT_EQ(audio.activeEffects().size(), 2u);
    // The sounding effect is clamped; the call record keeps what was asked.
    EXPECT_FLOAT_EQ(audio.activeEffects()[1].pitch, 1.0f);
    // The second effect asked for pitch 0, pan -3 and gain 2, and sounds with pitch 1, pan -1 and
    // gain 1.
    EXPECT_FLOAT_EQ(audio.activeEffects()[1].pan, -1.0f);
    EXPECT_FLOAT_EQ(audio.activeEffects()[1].gain, 1.0f);
    EXPECT_FLOAT_EQ(audio.calls().back().pan, -3.0f);

    // The first effect does not loop and goes; the looping one moves from index 1 to 0, which is
    // why its id is compared.
    audio.finishEffects();
    ASSERT_EQ(audio.activeEffects().size(), 1u) << "only the looping one still sounds";
    EXPECT_EQ(audio.activeEffects()[0].id, b);
    audio.stopEffect(b);
    EXPECT_TRUE(audio.activeEffects().empty());

    audio.playEffect("sound/e_win.mp3", false, 1, 0, 1);
    audio.playEffect("sound/e_fail.mp3", false, 1, 0, 1);
    audio.stopAllEffects();
    EXPECT_TRUE(audio.activeEffects().empty());
}

TEST(RecordingAudioEngine, VolumesClampAndSurviveEnd) {
    RecordingAudioEngine audio;
    struct Case {
        float given, kept;
    };
    // One value within 0 to 1 is kept as given, and one on each side is brought to the nearer end:
    // -1 to 0 and 7 to 1.
    for (Case c : {Case{0.5f, 0.5f}, Case{-1.0f, 0.0f}, Case{7.0f, 1.0f}}) {
        audio.setBackgroundMusicVolume(c.given);
        audio.setEffectsVolume(c.given);
        EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), c.kept);
        EXPECT_FLOAT_EQ(audio.getEffectsVolume(), c.kept);
    }
    // 0.25 lies at neither end of the range, so an end() that reset the volume to 0 or 1 would be
    // noticed.
    audio.setBackgroundMusicVolume(0.25f);
    audio.end();
    EXPECT_FLOAT_EQ(audio.getBackgroundMusicVolume(), 0.25f);
}

TEST(RecordingAudioEngine, EndReleasesEverythingAndNextUseStartsAgain) {
    RecordingAudioEngine audio;
    audio.playBackgroundMusic("sound/bg_main.mp3", true);
    audio.playEffect("sound/e_fanye.mp3", true, 1, 0, 1);
    audio.end();
    EXPECT_FALSE(audio.isStarted());
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    EXPECT_TRUE(audio.activeEffects().empty());
    EXPECT_TRUE(audio.loadedData().empty());
    // Music and effect shared one opening of the device. The count outlives end(), so the next
    // real use below brings it to 2.
    EXPECT_EQ(audio.deviceOpens(), 1);

    audio.pauseBackgroundMusic();  // no use: does not open the device
    EXPECT_FALSE(audio.isStarted());
    audio.playEffect("sound/e_clear.mp3", false, 1, 0, 1);
    EXPECT_TRUE(audio.isStarted());
    EXPECT_EQ(audio.deviceOpens(), 2);
}

TEST(RecordingAudioEngine, MissingFileLogsOnceAndPlaysNothing) {
    RecordingAudioEngine audio;
    audio.setFileCheck([](const std::string& path) { return path != "sound/missing.mp3"; });
    // Played before the capture starts, so that there is old music to stop and the line count
    // below covers the missing file alone.
    audio.playBackgroundMusic("sound/bg_main.mp3", true);
    LogCapture capture;
    audio.playBackgroundMusic("sound/missing.mp3", true);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying())
        << "the old music stopped, the new one is missing";
    EXPECT_EQ(audio.playEffect("sound/missing.mp3", false, 1, 0, 1), AudioEngine::kNoEffect);
    EXPECT_TRUE(audio.activeEffects().empty());
    // One line for the music call and one for the effect call: logging is once per failed call,
    // not once per path.
    ASSERT_EQ(capture.lines().size(), 2u);
    EXPECT_TRUE(capture.contains("sound/missing.mp3"));
}

TEST(RecordingAudioEngine, RecordsCallsInOrder) {
    RecordingAudioEngine audio;
    audio.setBackgroundMusicVolume(1.0f);
    audio.playBackgroundMusic("sound/bg_game.mp3", true);
    audio.playEffect("sound/e_clear.mp3", false, 1.0f, 0.0f, 1.0f);
    audio.stopBackgroundMusic(false);
    audio.end();
    std::vector<std::string> expected = {
        "setBackgroundMusicVolume 1",
        "playBackgroundMusic sound/bg_game.mp3 loop",
        "playEffect sound/e_clear.mp3 loop=0 pitch=1 pan=0 gain=1",
        "stopBackgroundMusic keep",
        "end",
    };
    // The whole list is compared, so a call that recorded further calls of its own, such as end()
    // logging a stop, would fail here.
    EXPECT_EQ(audio.callLines(), expected);
}

TEST(AudioEngineAccessor, SilentDefaultThenInstalledBackend) {
    // This reference is kept across the swap and compared at the end, so the default engine must
    // stay alive while another is installed.
    AudioEngine& fallback = AudioEngine::getInstance();
    fallback.playBackgroundMusic("sound/bg_main.mp3", true);  // must not crash
    fallback.end();

    auto recording = std::make_unique<RecordingAudioEngine>();
    // Taken before the move, since setInstance takes over ownership and leaves `recording` empty.
    RecordingAudioEngine* raw = recording.get();
    std::unique_ptr<AudioEngine> previous = AudioEngine::setInstance(std::move(recording));
    // Null means no backend had been installed; the silent default is not handed over to the
    // caller.
    EXPECT_EQ(previous, nullptr);
    EXPECT_EQ(&AudioEngine::getInstance(), raw);
    AudioEngine::getInstance().playEffect("sound/e_clear.mp3", false, 1, 0, 1);
    EXPECT_EQ(raw->activeEffects().size(), 1u);

    // Passing null brings the default back and returns ownership of the recording engine. `back`
    // keeps it alive, so comparing with `raw` is still valid.
    std::unique_ptr<AudioEngine> back = AudioEngine::setInstance(nullptr);
    EXPECT_EQ(back.get(), raw);
    EXPECT_EQ(&AudioEngine::getInstance(), &fallback);
}

}  // namespace
}  // namespace engine
