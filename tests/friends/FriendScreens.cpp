// friend_screens: renders the screens of friend fights outside the match to
// PNG with the GL renderer (a hidden window; SDL's offscreen driver where
// there is no display), so a person can look at them: the friends list with
// online, in-fight and offline rows, the empty list, the inviter alert
// waiting, agreed and refused, and the invitee alert in its countdown.
//
//   friend_screens OUTPUT_DIR
//
// Game time runs on a manual clock; the network is not used. The overlays
// sit over the lobby's own layout, as they do in the lobby.
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "data/QYGameFriendInfoModel.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/audio/RecordingAudioEngine.h"
#include "engine/backend/sdl/PngWriter.h"
#include "engine/backend/sdl/SdlTextRasterizer.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Director.h"
#include "engine/core/Clock.h"
#include "engine/core/RefPtr.h"
#include "engine/image/Image.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/net/HttpTestDouble.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"
#include "engine/store/KeyValueStore.h"
#include "friends/QYGameFriendsListLayer.h"
#include "friends/QYGameInviteeAlertLayer.h"
#include "friends/QYGameInviterAlertLayer.h"

namespace {

engine::Director& director() {
    return engine::Director::getInstance();
}

void advance(double seconds) {
    director().advance(seconds);
}

bool shoot(engine::sdl::GlRenderer& renderer, const std::string& dir, const std::string& name) {
    engine::Image image;
    if (!renderer.renderToImage(director().getRenderQueue(), engine::Size(720, 1280), image)) {
        std::fprintf(stderr, "friend_screens: cannot render %s\n", name.c_str());
        return false;
    }
    std::string error;
    const std::string path = dir + "/" + name + ".png";
    if (!engine::sdl::writePng(path, image, error)) {
        std::fprintf(stderr, "friend_screens: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

void addFriend(int uid, const char* name, int level, int state) {
    engine::RefPtr<QYGameFriendInfoModel> model = QYGameFriendInfoModel::createShared();
    model->setUid(uid);
    model->setName(name);
    model->setHeadUrl("nopic");
    model->setLevel(level);
    model->setOnlineState(state);
    QYUserData::insertGameFriend(model.get());
}

/// A scene with the lobby's layout behind the overlays.
engine::Scene* lobbyLike() {
    engine::Scene* scene = engine::Scene::create();
    if (engine::Node* root = engine::LayoutLoader::createNode("csbFile/StartGameLayer.csb")) {
        scene->addChild(root);
    }
    director().replaceScene(scene);
    advance(1.0 / 60.0);
    return scene;
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: friend_screens OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);

    engine::sdl::SdlWindowOptions options;
    options.title = "friend screens";
    options.width = 360;
    options.height = 640;
    options.hidden = true;
    options.vsync = false;
    std::unique_ptr<engine::sdl::SdlWindow> window = engine::sdl::SdlWindow::create(options);
    if (!window) {
        std::fprintf(stderr, "friend_screens: no OpenGL context here\n");
        return 1;
    }
    engine::sdl::GlRenderer& renderer = window->getRenderer();
    engine::ManualClock clock;
    director().setClock(&clock);
    director().setRenderer(&renderer);
    director().setFrameSize(engine::Size(720, 1280));
    director().setDesignResolutionSize(720, 1280, engine::ResolutionPolicy::NoBorder);
    engine::FileUtils::getInstance().setResourceRoot(MIVO_RESOURCE_ROOT);
    engine::TextRasterizer::setInstance(std::make_unique<engine::sdl::SdlTextRasterizer>());
    engine::AudioEngine::setInstance(std::make_unique<engine::RecordingAudioEngine>());
    engine::HttpClient::setInstance(std::make_unique<engine::HttpTestDouble>());
    engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(""));

    bool ok = true;
    {
        engine::Scene* scene = lobbyLike();
        QYGameFriendsListLayer* list = QYGameFriendsListLayer::create();
        if (list == nullptr) {
            std::fprintf(stderr, "friend_screens: the friends list cannot be made\n");
            return 1;
        }
        list->setVisible(false);
        scene->addChild(list, 8);
        list->refreshFriendList();
        list->setVisible(true);
        advance(0.5);
        ok &= shoot(renderer, dir, "friends_list_empty");

        addFriend(2, "小红", 12, 1);
        addFriend(3, "阿强", 5, 1);
        addFriend(4, "Mivo猫", 8, 2);
        addFriend(5, "老王", 20, 0);
        addFriend(6, "小雨", 3, 0);
        list->refreshFriendList();
        advance(0.5);
        ok &= shoot(renderer, dir, "friends_list");

        QYGameInviterAlertLayer* alert = list->getInviterAlert();
        alert->showAlertWithUserInfo(QYUserData::findGameFriend(2).get());
        advance(0.3 + 2.5);
        ok &= shoot(renderer, dir, "inviter_waiting");
        list->hideInviterAlertLayerWithState(true);
        advance(0.1);
        ok &= shoot(renderer, dir, "inviter_agreed");
        advance(1.0);  // hidden again
        alert->showAlertWithUserInfo(QYUserData::findGameFriend(3).get());
        advance(0.3 + 1.2);
        alert->setupSignState(QYGameInviterAlertLayer::kSignRefused);
        alert->hideAlertWithDelay(1.0f);
        advance(0.2);
        ok &= shoot(renderer, dir, "inviter_refused");
    }
    {
        engine::Scene* scene = lobbyLike();
        engine::RefPtr<QYUserInfoModel> inviter = QYUserInfoModel::createShared();
        inviter->setUid(7);
        inviter->setName("邀请你的好友");
        inviter->setHeadUrl("nopic");
        inviter->setLevel(9);
        QYGameInviteeAlertLayer::makeInviteeAlert(scene, inviter.get(), nullptr);
        advance(0.3 + 4.2);
        ok &= shoot(renderer, dir, "invitee_countdown");
    }

    director().reset();
    engine::HttpClient::setInstance(nullptr);
    engine::TextRasterizer::setInstance(nullptr);
    return ok ? 0 : 1;
}
