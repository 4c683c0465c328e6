/*
 * Sends keys through SDL's own queue into a hidden window and a KeyboardNavigator, and reads back
 * where the focus stands. press() is the path each key takes: push, pump, then one frame, so what
 * a test reads afterwards already reflects the key. SetUp has to run first, since it creates both
 * the window and the navigator. It also installs a scene maker that notes lobby requests in a
 * vector the tests inspect.
 */
#include "KeyboardFixture.h"

#include "cards/QYVovodOvuvEhowLayer.h"
#include "engine/base/Director.h"
#include "engine/image/Texture.h"
#include "engine/ui/Button.h"
#include "engine/ui/TextField.h"
#include "match/GameScene.h"
#include "tests/sdl/SdlEvents.h"

namespace keytest {

namespace {
constexpr double kReadyGo = 3.3;
}

void KeyboardFixture::SetUp() {
    ShellFixture::SetUp();
    engine::sdl::SdlWindowOptions options;
    options.hidden = true;
    options.vsync = false;
    sdlWindow = engine::sdl::SdlWindow::create(options);
    ASSERT_NE(sdlWindow, nullptr) << "no SDL window here";
    // Drains the events that creating the window queued, so the first press() pumps little but its
    // own key.
    sdlWindow->pollEvents();
    keys = std::make_unique<KeyboardNavigator>();
    GameScene::setupLobbySceneMaker([this](int showCardIndex) -> engine::Scene* {
        lobbyRequests.push_back(showCardIndex);
        return engine::Scene::create();
    });
}

void KeyboardFixture::TearDown() {
    keys.reset();
    // The maker captured this fixture's pointer, so it must be gone before the fixture is.
    GameScene::setupLobbySceneMaker(nullptr);
    ShellFixture::TearDown();
    sdlWindow.reset();
}

void KeyboardFixture::press(SDL_Keycode key, Uint16 mod) {
    sdltest::pushKey(key, mod);
    sdlWindow->pollEvents();
    frame();
}

void KeyboardFixture::pressTimes(SDL_Keycode key, int times) {
    for (int i = 0; i < times; ++i) {
        press(key);
    }
}

GameScene* KeyboardFixture::startMatch() {
    GameScene* game = GameScene::createWithIconCount(10);
    EXPECT_NE(game, nullptr);
    run(game);
    advance(kReadyGo);
    EXPECT_TRUE(game->getBoard().isGameStarted());
    return game;
}

std::string KeyboardFixture::focusedName() const {
    // An unnamed button is told apart by its picture.
    engine::Node* target = keys->focusedTarget();
    if (dynamic_cast<QYVovodOvuvEhowLayer*>(target) != nullptr) {
        return "card strip";
    }
    if (auto* field = dynamic_cast<engine::TextField*>(target)) {
        return field->getName();
    }
    auto* button = dynamic_cast<engine::Button*>(target);
    if (button == nullptr) {
        return "";
    }
    // A null target has failed the casts above and given "", so a button is certain here.
    if (!button->getName().empty() || button->getNormalTexture() == nullptr) {
        return button->getName();
    }
    return button->getNormalTexture()->getKey();
}

KeyboardNavigator::Top KeyboardFixture::top() const {
    return KeyboardNavigator::findTop(engine::Director::getInstance().getRunningScene());
}

std::vector<std::string> KeyboardFixture::tabRound(Uint16 mod) {
    std::vector<std::string> names;
    // Counted once, before the first Tab. Each name is read before its press, so the list starts
    // at the current focus, and a full round ends there again.
    const std::size_t count = KeyboardNavigator::targetsOf(top()).size();
    for (std::size_t i = 0; i < count; ++i) {
        names.push_back(focusedName());
        press(SDLK_TAB, mod);
    }
    return names;
}

}  // namespace keytest
