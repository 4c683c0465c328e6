// SDL_mixer sound: real decoding of the game's MP3 files on SDL's dummy
// device, and silent operation when there is no device at all or SDL_mixer
// itself cannot be loaded.

#include <gtest/gtest.h>

#include <cstdlib>

#include "engine/backend/sdl/SdlAudioEngine.h"
#include "engine/backend/sdl/SdlMixer.h"
#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"

namespace {

using namespace engine;

class SdlAudioTest : public ::testing::Test {
  protected:
    // The tests name sounds by relative path, which is looked up under this root.
    void SetUp() override { FileUtils::getInstance().setResourceRoot(MIVO_RESOURCE_DIR); }
};

TEST_F(SdlAudioTest, MusicAndEffectsPlayFromMp3OnADevice) {
    // SDL reads this variable when its audio starts, so it has to be set before the engine opens a
    // device.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    sdl::SdlAudioEngine audio;
    LogCapture capture;
    audio.playBackgroundMusic("sound/bg_main.mp3", true);
    ASSERT_TRUE(audio.hasDevice());
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.pauseBackgroundMusic();
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());  // paused counts as playing
    audio.resumeBackgroundMusic();
    AudioEngine::EffectId id = audio.playEffect("sound/e_clear.mp3", false, 1.0f, 0.0f, 1.0f);
    EXPECT_NE(id, AudioEngine::kNoEffect);
    // Must come before the missing file is played below, since that adds a log line. The streamed
    // front() is evaluated only when the check fails, so it is not called on an empty list.
    EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
    EXPECT_EQ(audio.playEffect("sound/no_such.mp3", false, 1.0f, 0.0f, 1.0f),
              AudioEngine::kNoEffect);
    EXPECT_TRUE(capture.contains("sound/no_such.mp3"));
    audio.stopBackgroundMusic(true);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    audio.end();
    EXPECT_FALSE(audio.hasDevice());
}

TEST_F(SdlAudioTest, ADeferredDeviceOpensLaterAndStartsTheMusicAskedForMeanwhile) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    struct Case {
        const char* name;
        bool pause;
    };
    // Each case gets its own engine, and end() closes it before the next one starts, so the second
    // case begins without a device again.
    for (const Case& c : {Case{"playing", false}, Case{"paused", true}}) {
        sdl::SdlAudioEngine audio;
        audio.deferDeviceOpening();
        LogCapture capture;
        audio.playEffect("sound/e_clear.mp3", false, 1.0f, 0.0f, 1.0f);
        audio.playBackgroundMusic("sound/bg_main.mp3", true);
        if (c.pause) {
            audio.pauseBackgroundMusic();
        }
        EXPECT_FALSE(audio.hasDevice()) << c.name;
        // There is no device yet, so this answer comes from the engine's record of what was asked
        // for, and a pause does not change it.
        EXPECT_TRUE(audio.isBackgroundMusicPlaying()) << c.name;
        audio.openDeferredDevice();
        ASSERT_TRUE(audio.hasDevice()) << c.name;
        // The library the engine loaded with the device is the one that plays.
        const sdl::SdlMixer* mixer = sdl::SdlMixer::load(sdl::kMixerLibrary);
        ASSERT_NE(mixer, nullptr);
        // SDL_mixer's PlayingMusic also counts paused music as playing. Zero in the paused case
        // therefore means the music was not started at all when the device opened; the resume
        // below is what starts it.
        EXPECT_EQ(mixer->PlayingMusic() != 0, !c.pause) << c.name;
        if (c.pause) {
            audio.resumeBackgroundMusic();
            EXPECT_NE(mixer->PlayingMusic(), 0) << c.name;
        }
        EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
        audio.end();
    }
}

TEST_F(SdlAudioTest, WithoutASoundDeviceItRunsSilentlyAfterOneLogLine) {
    // SDL has no driver of this name, so opening the device fails even on a machine that has
    // sound.
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    sdl::SdlAudioEngine audio;
    LogCapture capture;
    audio.playBackgroundMusic("sound/bg_main.mp3", true);
    audio.playEffect("sound/e_clear.mp3", false, 1.0f, 0.0f, 1.0f);
    audio.playBackgroundMusic("sound/bg_game.mp3", true);
    EXPECT_FALSE(audio.hasDevice());
    // Three sounds were asked for, so a failure reported for each request would give more than one
    // line.
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("no sound device"));
    // The bookkeeping goes on, so the game behaves as with sound.
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.pauseBackgroundMusic();
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.stopBackgroundMusic(false);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    // The environment belongs to the whole process; without this, later tests that do not set the
    // variable themselves would inherit the driver that cannot open.
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

TEST_F(SdlAudioTest, WithoutTheMixerLibraryItRunsSilentlyAfterOneLogLine) {
    setenv("SDL_AUDIODRIVER", "dummy", 1);
    // The order matters: the missing library is reported once per process, so the first pass must
    // find exactly one line and the second may find none. An earlier engine in the same process
    // that failed to load the library would use that line up.
    for (bool deferred : {false, true}) {
        sdl::SdlAudioEngine audio("libmivo-no-such-mixer.so.0");
        if (deferred) {
            audio.deferDeviceOpening();
        }
        LogCapture capture;
        audio.playBackgroundMusic("sound/bg_main.mp3", true);
        // Called in both passes, so it must also do no harm on an engine whose opening was not
        // deferred.
        audio.openDeferredDevice();
        AudioEngine::EffectId id = audio.playEffect("sound/e_clear.mp3", false, 1.0f, 0.0f, 1.0f);
        audio.playBackgroundMusic("sound/bg_game.mp3", true);
        EXPECT_FALSE(audio.hasDevice()) << deferred;
        // One line for the process, naming the library; later engines stay quiet.
        EXPECT_LE(capture.lines().size(), 1u) << deferred;
        if (!deferred) {
            ASSERT_EQ(capture.lines().size(), 1u);
            EXPECT_TRUE(capture.contains("cannot load SDL_mixer")) << capture.lines().front();
            EXPECT_TRUE(capture.contains("playing silently"));
        }
        // A silent engine still hands out a real id, so callers cannot tell it from one with
        // sound; kNoEffect is what the first test gets for a file that does not exist.
        EXPECT_NE(id, AudioEngine::kNoEffect);
        EXPECT_TRUE(audio.isBackgroundMusicPlaying()) << deferred;
        // Stopping and ending must also work on an engine that has had no device.
        audio.stopAllEffects();
        audio.end();
    }
}

}  // namespace
