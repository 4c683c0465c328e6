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
#include <cstdio>
#include <string>

#include "cards/QYNiangCardInfoLayer.h"
#include "cards/QYVovodOvuvEhowLayer.h"
#include "data/GameText.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/RefPtr.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "shell/QYGameRulesLayer.h"
#include "shell/StartGameScene.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/ScreenLanguage.h"
#include "tests/support/ScreenTool.h"

namespace {

using mivo::test::ScreenTool;

engine::Director& director() {
    return engine::Director::getInstance();
}

void advance(double seconds) {
    ScreenTool::advance(seconds);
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

/// Every screen, into `dir`; the exit code.
int shootAll(ScreenTool& tool, const std::string& dir) {
    // Takes connections and never answers.
    mivo::test::LoopbackPeer listener(4);
    ServerSettings silent;
    silent.serverPort = listener.port();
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
    ok &= tool.shoot(dir, "cards_lobby_rest");
    CardRing& ring = scene->getCardCarousel()->getRing();
    ring.setSpeed(-26);
    ring.setMoving(true);
    advance(0.1);  // five steps into the glide
    ok &= tool.shoot(dir, "cards_lobby_glide");
    advance(1.0);

    scene->setupCardInfoLayerVisible(true, 2);
    advance(1.0);
    ok &= tool.shoot(dir, "cards_page_owned");
    scene->getCardInfoLayer()->setupCardSelectedIndex(6, true);
    advance(1.0);
    ok &= tool.shoot(dir, "cards_page_missing");

    scene->setupCardInfoLayerVisible(false, 0);
    scene->getRulesLayer()->setVisible(true);
    advance(0.5);
    ok &= tool.shoot(dir, "lobby_rules");
    scene->getRulesLayer()->setVisible(false);
    engine::RefPtr<QYUserInfoModel> opponent = QYUserInfoModel::createShared();
    opponent->setName("喵喵酱");
    opponent->setLevel(9);
    scene->gameMatch(true);
    scene->matchSuccessInfo(opponent.get());
    advance(0.5);
    ok &= tool.shoot(dir, "lobby_match_found");
    scene->gameMatch(false);

    // Back from a card draw of card 10: owned now, its page open.
    own({1, 3, 5, 8, 10});
    scene = lobby(10 - 1);
    advance(1.0);
    ok &= tool.shoot(dir, "cards_page_from_draw");

    scene.reset();
    QYNetControl::closeConnect();
    return ok ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    argc = mivo::test::takeScreenLanguage(argc, argv);
    return ScreenTool::run("cards_screens", MIVO_RESOURCE_ROOT, argc, argv, shootAll);
}
