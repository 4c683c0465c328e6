// SDL_mixer sound: real decoding of the game's MP3 files on SDL's dummy
// device, and silent operation when there is no device at all.

#include <gtest/gtest.h>

#include <SDL2/SDL_mixer.h>

#include <cstdlib>

#include "engine/backend/sdl/SdlAudioEngine.h"
#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"

namespace {

using namespace engine;

class SdlAudioTest : public ::testing::Test {
  protected:
    void SetUp() override { FileUtils::getInstance().setResourceRoot(MIVO_RESOURCE_DIR); }
};

TEST_F(SdlAudioTest, MusicAndEffectsPlayFromMp3OnADevice) {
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
        EXPECT_TRUE(audio.isBackgroundMusicPlaying()) << c.name;
        audio.openDeferredDevice();
        ASSERT_TRUE(audio.hasDevice()) << c.name;
        EXPECT_EQ(Mix_PlayingMusic() != 0, !c.pause) << c.name;
        if (c.pause) {
            audio.resumeBackgroundMusic();
            EXPECT_NE(Mix_PlayingMusic(), 0) << c.name;
        }
        EXPECT_TRUE(capture.lines().empty()) << capture.lines().front();
        audio.end();
    }
}

TEST_F(SdlAudioTest, WithoutASoundDeviceItRunsSilentlyAfterOneLogLine) {
    setenv("SDL_AUDIODRIVER", "no-such-driver", 1);
    sdl::SdlAudioEngine audio;
    LogCapture capture;
    audio.playBackgroundMusic("sound/bg_main.mp3", true);
    audio.playEffect("sound/e_clear.mp3", false, 1.0f, 0.0f, 1.0f);
    audio.playBackgroundMusic("sound/bg_game.mp3", true);
    EXPECT_FALSE(audio.hasDevice());
    EXPECT_EQ(capture.lines().size(), 1u);
    EXPECT_TRUE(capture.contains("no sound device"));
    // The bookkeeping goes on, so the game behaves as with sound.
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.pauseBackgroundMusic();
    EXPECT_TRUE(audio.isBackgroundMusicPlaying());
    audio.stopBackgroundMusic(false);
    EXPECT_FALSE(audio.isBackgroundMusicPlaying());
    setenv("SDL_AUDIODRIVER", "dummy", 1);
}

}  // namespace
