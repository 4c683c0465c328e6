#pragma once
// KeyboardFixture: the shell's fixture (headless renderer, manual clock, a
// scripted game server for the lobby) plus a hidden SDL window whose event
// pump delivers the keys, and the game's KeyboardNavigator.

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/backend/sdl/SdlWindow.h"
#include "shell/KeyboardNavigator.h"
#include "tests/shell/ShellFixture.h"

class GameScene;

namespace keytest {

// Public, so that the tables of cases can drive it.
class KeyboardFixture : public shelltest::ShellFixture {
  public:
    void SetUp() override;
    void TearDown() override;
    using shelltest::ShellFixture::advance;
    using shelltest::ShellFixture::startLobby;

    /// Pushes the key into SDL's queue, pumps the window, runs one frame.
    void press(SDL_Keycode key, Uint16 mod = KMOD_NONE);
    void pressTimes(SDL_Keycode key, int times);
    /// A match scene of ten tile types, running, through its ready-go.
    GameScene* startMatch();
    /// The names of the buttons a full round of Tab visits, from the focus.
    std::vector<std::string> tabRound(Uint16 mod = KMOD_NONE);
    std::string focusedName() const;
    KeyboardNavigator::Top top() const;

    std::unique_ptr<engine::sdl::SdlWindow> sdlWindow;
    std::unique_ptr<KeyboardNavigator> keys;
    std::vector<int> lobbyRequests;
};

}  // namespace keytest
