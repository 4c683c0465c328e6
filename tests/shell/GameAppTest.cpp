// GameApp: launching, and the background and foreground hooks.

#include "ShellFixture.h"
#include "data/QYGameConfig.h"
#include "data/QYPlayerData.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "match/GameScene.h"
#include "shell/GameApp.h"
#include "shell/StartGameScene.h"

namespace {

// Calls the launch, background and foreground hooks of a GameApp directly and reads their effects
// from the director, the log lines and two counters. Observers registered in SetUp raise the
// counters, so these show that a hook posted its notification. The launch test starts from the app
// itself, while the others put a scene in place with run() first. A static flag in QYPlayerData
// tells the foreground hook of a new login; it outlives the fixture, so TearDown lowers it.
class GameAppTest : public shelltest::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        auto& center = engine::NotificationCenter::getInstance();
        center.addObserver(this, "RAV_AppDidEnterBackground",
                           [this](engine::Ref*) { ++background; });
        center.addObserver(this, "RAV_AppWillEnterForeground",
                           [this](engine::Ref*) { ++foreground; });
    }
    void TearDown() override {
        // The observers capture this, so they must be gone before the fixture is destroyed.
        engine::NotificationCenter::getInstance().removeAllObservers(this);
        QYPlayerData::isNotifyResetScene = false;
        ShellFixture::TearDown();
    }

    GameApp app;
    int background = 0;
    int foreground = 0;
};

TEST_F(GameAppTest, LaunchingRunsTheLobbyOnTheDesignResolution) {
    // Starts from a value other than the 1 expected below, so that 1 must come from launching.
    QYGameConfig::designType = 0;
    ASSERT_TRUE(app.applicationDidFinishLaunching());
    ASSERT_TRUE(peer->accept());
    frame();
    engine::Director& director = engine::Director::getInstance();
    EXPECT_EQ(app.getRenderViewTitle(), "MivoGame");
    EXPECT_EQ(director.getDesignResolutionSize().width, 720);
    EXPECT_EQ(director.getDesignResolutionSize().height, 1280);
    EXPECT_EQ(director.getResolutionPolicy(), engine::ResolutionPolicy::CoverUnlessCut);
    EXPECT_NE(director.getBackdrop(), nullptr) << "the margins of a fitted window need a backdrop";
    EXPECT_DOUBLE_EQ(director.getAnimationInterval(), 1.0 / 60.0);
    EXPECT_EQ(QYGameConfig::designType.load(), 1);
    ASSERT_NE(director.getRunningScene(), nullptr);
    EXPECT_EQ(director.getRunningScene()->getTag(), StartGameScene::kSceneTag);
    engine::GLContextAttrs attrs = app.initGLContextAttrs();
    EXPECT_EQ(attrs.depthBits, 24);
    EXPECT_EQ(attrs.stencilBits, 8);
}

TEST_F(GameAppTest, BackgroundStopsTheLoopAndForegroundRestartsIt) {
    run(StartGameScene::create());
    ASSERT_TRUE(peer->accept());
    engine::Director& director = engine::Director::getInstance();
    app.applicationDidEnterBackground();
    EXPECT_FALSE(director.isAnimating());
    EXPECT_EQ(background, 1);
    EXPECT_TRUE(logs.contains("进入后台"));
    app.applicationWillEnterForeground();
    EXPECT_TRUE(director.isAnimating());
    EXPECT_EQ(foreground, 1);
    EXPECT_TRUE(logs.contains("恢复前台"));
    // The login flag is down here, so coming back restarts the loop without touching the scene.
    EXPECT_FALSE(logs.contains("android 要要重构界面"));
    EXPECT_FALSE(logs.contains("resetScene"));
}

TEST_F(GameAppTest, ANewLoginRebuildsARunningLobby) {
    run(StartGameScene::create());
    ASSERT_TRUE(peer->accept());
    QYPlayerData::isNotifyResetScene = true;
    app.applicationWillEnterForeground();
    EXPECT_TRUE(logs.contains("android 要要重构界面"));
    EXPECT_TRUE(logs.contains("resetScene"));
    EXPECT_FALSE(QYPlayerData::isNotifyResetScene.load());
}

TEST_F(GameAppTest, ANewLoginDuringAMatchOnlyClearsTheFlag) {
    // The flag is raised with a match on screen: the first log line shows that the hook saw it,
    // the absence of "resetScene" that no lobby was rebuilt.
    run(GameScene::createWithIconCount(4));
    QYPlayerData::isNotifyResetScene = true;
    app.applicationWillEnterForeground();
    EXPECT_TRUE(logs.contains("android 要要重构界面"));
    EXPECT_FALSE(QYPlayerData::isNotifyResetScene.load());
    EXPECT_FALSE(logs.contains("resetScene"));

    // Nor is the lobby rebuilt later, when the match has returned to it.
    run(StartGameScene::create());
    ASSERT_TRUE(peer->accept());
    // A second round trip with a lobby running: the flag was used up during the match, so nothing
    // is left to trigger a rebuild.
    app.applicationDidEnterBackground();
    app.applicationWillEnterForeground();
    EXPECT_FALSE(logs.contains("resetScene"));
}

}  // namespace
