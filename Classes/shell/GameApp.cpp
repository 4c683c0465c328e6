#include "shell/GameApp.h"

#include <optional>

#include "data/QYGameConfig.h"
#include "data/QYPlayerData.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/scene/DecodeAhead.h"
#include "engine/scene/Sprite.h"
#include "match/GamePKScene.h"
#include "match/GameScene.h"
#include "net/NotificationNames.h"
#include "services/QYMusicUtil.h"
#include "shell/ShareToasts.h"
#include "shell/StartGameScene.h"

namespace {
constexpr const char* kBackdropPicture = "images/sg_bg.png";
}

GameApp::GameApp() = default;
GameApp::~GameApp() = default;

engine::GLContextAttrs GameApp::initGLContextAttrs() {
    engine::GLContextAttrs attrs;
    attrs.redBits = 8;
    attrs.greenBits = 8;
    attrs.blueBits = 8;
    attrs.alphaBits = 8;
    attrs.depthBits = 24;
    attrs.stencilBits = 8;  // the round head pictures clip with the stencil
    return attrs;
}

bool GameApp::applicationDidFinishLaunching() {
    // The engine draws no frame statistics, so there is nothing to turn off.
    engine::Director& director = engine::Director::getInstance();
    director.setAnimationInterval(1.0 / 60.0);
    // A phone-shaped window is covered (losing a sliver at most); a square
    // or landscape one shows the whole design, the lobby's sky in the margins.
    director.setDesignResolutionSize(kDesignWidth, kDesignHeight,
                                     engine::ResolutionPolicy::CoverUnlessCut);
    QYGameConfig::designType = 1;
    GameScene::setupLobbySceneMaker([](int showCardIndex) -> engine::Scene* {
        return showCardIndex < 0 ? StartGameScene::create()
                                 : StartGameScene::createWithShowCardInfo(showCardIndex);
    });
    // The first scene is built before the window opens, so that its pictures
    // decode on worker threads while the window and its GL context are made
    // (the longest part of the start); its first frame then only uploads.
    engine::Scene* first = nullptr;
    if (rejoin_) {
        first = GamePKScene::createForRejoin(*rejoin_);
        if (first == nullptr) {
            engine::log("GameApp: the fight to rejoin cannot be built; the lobby instead");
        }
    }
    if (first == nullptr) {
        first = StartGameScene::create();
    }
    if (first == nullptr) {
        engine::log("GameApp: the lobby cannot be built; the program ends");
        return false;
    }
    if (!hasRenderView()) {
        // Headless runs never decode pictures: nothing is decoded ahead there.
        std::optional<engine::DecodeAhead> ahead;
        if (willOpenRenderView()) {
            ahead.emplace(*first);
        }
        if (!createRenderView("MivoGame")) {
            engine::log("GameApp: no window could be made");
            return false;
        }
    }
    if (engine::Sprite* backdrop = engine::Sprite::create(kBackdropPicture)) {
        backdrop->setColor(engine::Color3B{170, 170, 190});  // dimmer than the design area
        director.setBackdrop(backdrop);
    }
    shareToasts_ = std::make_unique<ShareToasts>();
    director.runWithScene(first);
    return true;
}

void GameApp::applicationDidEnterBackground() {
    engine::Director::getInstance().stopAnimation();
    engine::log("进入后台");
    engine::NotificationCenter::getInstance().postNotification(
        notifications::kAppDidEnterBackground);
    QYMusicUtil::getInstrins()->pauseSound();
}

void GameApp::applicationWillEnterForeground() {
    engine::Director& director = engine::Director::getInstance();
    director.startAnimation();
    engine::log("恢复前台");
    engine::NotificationCenter::getInstance().postNotification(
        notifications::kAppWillEnterForeground);
    if (QYPlayerData::isNotifyResetScene) {
        engine::log("android 要要重构界面");
        engine::Scene* running = director.getRunningScene();
        if (running != nullptr && running->getTag() == StartGameScene::kSceneTag) {
            if (auto* lobby = dynamic_cast<StartGameScene*>(running)) {
                lobby->resetScene();
            }
        }
        QYPlayerData::isNotifyResetScene = false;
    }
    QYMusicUtil::getInstrins()->resumeSound(false);
}
