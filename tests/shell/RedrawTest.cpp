// The lobby draws only what changed: still, it draws nothing after its first
// frames; a change without animation (a label's text from the server, the
// sound switch) draws one frame; an animated one draws each of its frames
// and stops when it ends.

#include <string>

#include "ShellFixture.h"
#include "engine/base/Director.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "shell/StartGameScene.h"
#include "tests/support/NodeSearch.h"

namespace {

using mivo::test::I;
using mivo::test::T;

class LobbyRedrawTest : public shelltest::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        lobby = startLobby();
        advance(2.0);  // the first frames, the answers the peer never sends
    }

    static std::uint64_t drawn() { return engine::Director::getInstance().getDrawnFrameCount(); }
    std::uint64_t drawnDuring(double seconds) {
        const std::uint64_t before = drawn();
        advance(seconds);
        return drawn() - before;
    }
    template <typename T>
    T* find(const std::string& name) {
        return dynamic_cast<T*>(mivo::test::findNamed(lobby, name));
    }
    void tap(engine::Node* node) { window().tap(mivo::test::centre(node)); }

    StartGameScene* lobby = nullptr;
};

TEST_F(LobbyRedrawTest, AStillLobbyDrawsNothing) {
    EXPECT_EQ(drawnDuring(10.0), 0u);
    // Only timers may wake the loop: nothing waits to be drawn, no action
    // needs frames (a spinner left turning, a timeline left playing would
    // keep every frame busy; the invitation alert's timelines wait).
    engine::Director& director = engine::Director::getInstance();
    EXPECT_FALSE(director.needsRedraw());
    EXPECT_FALSE(director.getActionManager().hasActiveActions());
}

TEST_F(LobbyRedrawTest, TheOnlineCountFromTheServerDrawsOneFrame) {
    auto* online = find<engine::Text>("txt_onlineNumber");
    ASSERT_NE(online, nullptr);
    const std::uint64_t before = drawn();
    peer->send(T("<#QUERY_ONLINE#>") + I(4321));
    ASSERT_TRUE(frameUntil([&] { return online->getString() == "4321 人正在玩"; }));
    advance(2.0);
    EXPECT_EQ(drawn() - before, 1u);
    EXPECT_TRUE(renderer().findVisibleOf(online).has_value());
}

TEST_F(LobbyRedrawTest, TheSoundSwitchDrawsOneFramePerTap) {
    auto* sound = find<engine::Button>("btn_sound");
    ASSERT_NE(sound, nullptr);
    for (int round = 0; round < 2; ++round) {
        const std::uint64_t before = drawn();
        tap(sound);
        advance(2.0);
        EXPECT_EQ(drawn() - before, 1u) << "round " << round;
    }
}

TEST_F(LobbyRedrawTest, AnAlertsPopInDrawsEachFrameAndStopsWithIt) {
    const std::uint64_t before = drawn();
    post("RAV_Disconnect");
    frame();  // the alert joins the scene
    EXPECT_EQ(alertCount(), 1);
    advance(0.4);  // its pop-in: 0.3 s, 18 frames
    EXPECT_EQ(drawn() - before, 1u + 18u) << "no frame of the pop-in is left out";
    EXPECT_EQ(drawnDuring(5.0), 0u) << "the waiting alert is still";
}

}  // namespace
