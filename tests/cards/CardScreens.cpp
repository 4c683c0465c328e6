// cards_screens: renders the card collection to PNG with the GL renderer (a
// hidden window; SDL's offscreen driver where there is no display), so a
// person can look at it: the lobby with its carousel at rest and in the
// middle of a glide, the collection page with owned and missing cards, and
// the page as the way back from a card draw opens it.
//
//   cards_screens OUTPUT_DIR
//
// Game time runs on a manual clock. The lobby connects to a listening
// socket of the tool's own that never answers, so it shows as online and
// no disconnect alert covers the screens.
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "cards/QYNiangCardInfoLayer.h"
#include "cards/QYVovodOvuvEhowLayer.h"
#include "data/QYUserData.h"
#include "engine/audio/RecordingAudioEngine.h"
#include "engine/backend/sdl/PngWriter.h"
#include "engine/backend/sdl/SdlTextRasterizer.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Director.h"
#include "engine/core/Clock.h"
#include "engine/core/RefPtr.h"
#include "engine/image/Image.h"
#include "engine/net/HttpTestDouble.h"
#include "engine/platform/FileUtils.h"
#include "engine/store/KeyValueStore.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "shell/StartGameScene.h"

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
        std::fprintf(stderr, "cards_screens: cannot render %s\n", name.c_str());
        return false;
    }
    std::string error;
    const std::string path = dir + "/" + name + ".png";
    if (!engine::sdl::writePng(path, image, error)) {
        std::fprintf(stderr, "cards_screens: %s: %s\n", path.c_str(), error.c_str());
        return false;
    }
    std::printf("%s\n", path.c_str());
    return true;
}

void own(std::initializer_list<int> cardNumbers) {
    for (auto& owned : QYUserData::niangCard) {
        owned = false;
    }
    for (int n : cardNumbers) {
        QYUserData::niangCard[static_cast<std::size_t>(n - 1)] = true;
    }
}

engine::RefPtr<StartGameScene> lobby(int cardIndex = -1) {
    engine::RefPtr<StartGameScene> scene(cardIndex < 0
                                             ? StartGameScene::create()
                                             : StartGameScene::createWithShowCardInfo(cardIndex));
    if (scene) {
        director().replaceScene(scene.get());
        advance(1.0 / 60.0);
    }
    return scene;
}

/// A loopback socket that takes connections and never answers; its port.
int silentServer(int& fd) {
    fd = socket(AF_INET, SOCK_STREAM, 0);
    sockaddr_in address{};
    address.sin_family = AF_INET;
    address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof address;
    if (fd < 0 || bind(fd, reinterpret_cast<sockaddr*>(&address), length) != 0 ||
        listen(fd, 4) != 0 ||
        getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length) != 0) {
        return 0;
    }
    return ntohs(address.sin_port);
}

}  // namespace

int main(int argc, char** argv) {
    if (argc != 2) {
        std::fprintf(stderr, "usage: cards_screens OUTPUT_DIR\n");
        return 2;
    }
    const std::string dir = argv[1];
    std::filesystem::create_directories(dir);

    engine::sdl::SdlWindowOptions options;
    options.title = "card screens";
    options.width = 360;
    options.height = 640;
    options.hidden = true;
    options.vsync = false;
    std::unique_ptr<engine::sdl::SdlWindow> window = engine::sdl::SdlWindow::create(options);
    if (!window) {
        std::fprintf(stderr, "cards_screens: no OpenGL context here\n");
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
    int listener = -1;
    ServerSettings silent;
    silent.serverPort = static_cast<unsigned short>(silentServer(listener));
    ServerSettings::setup(silent);
    QYUserData::userInfo->setName("小明");
    QYUserData::userInfo->setLevel(4);

    bool ok = true;
    own({1, 3, 5, 8});
    engine::RefPtr<StartGameScene> scene = lobby();
    if (!scene) {
        std::fprintf(stderr, "cards_screens: the lobby cannot be made\n");
        return 1;
    }
    advance(0.5);
    ok &= shoot(renderer, dir, "cards_lobby_rest");
    CardRing& ring = scene->getCardCarousel()->getRing();
    ring.setSpeed(-26);
    ring.setMoving(true);
    advance(0.1);  // five steps into the glide
    ok &= shoot(renderer, dir, "cards_lobby_glide");
    advance(1.0);

    scene->setupCardInfoLayerVisible(true, 2);
    advance(1.0);
    ok &= shoot(renderer, dir, "cards_page_owned");
    scene->getCardInfoLayer()->setupCardSelectedIndex(6, true);
    advance(1.0);
    ok &= shoot(renderer, dir, "cards_page_missing");

    // Back from a card draw of card 10: owned now, its page open.
    own({1, 3, 5, 8, 10});
    scene = lobby(10 - 1);
    advance(1.0);
    ok &= shoot(renderer, dir, "cards_page_from_draw");

    scene.reset();
    QYNetControl::closeConnect();
    close(listener);
    director().reset();
    engine::HttpClient::setInstance(nullptr);
    engine::TextRasterizer::setInstance(nullptr);
    return ok ? 0 : 1;
}
