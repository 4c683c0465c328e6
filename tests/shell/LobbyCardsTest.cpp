// The lobby's card entries: the carousel above the layout, its tap opening
// the collection page, the way back from a card draw, and what a new login
// resets.

#include <string>

#include "ShellFixture.h"
#include "cards/QYNiangCardInfoLayer.h"
#include "cards/QYNiangCardInfoShowLayer.h"
#include "cards/QYVovodOvuvEhowLayer.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "shell/StartGameScene.h"

namespace {

// Runs a lobby against the test peer and checks how its card carousel and its collection page
// show, hide and agree on an index. Taps go through the window at a point computed from the
// carousel's ring geometry, so the lobby's own touch handling decides whether the page opens. Card
// indexes count from 0 while card numbers count from 1. The owned cards are static data, which the
// card draw test sets before it creates its lobby.
class LobbyCardsTest : public shelltest::ShellFixture {
  protected:
    /// A tap in the middle of the lobby carousel's band.
    void tapCarousel() {
        // Needs a running lobby, since lobbyCarousel() gives null for another scene. The point is
        // the ring's centre across and halfway between the band's edges in height.
        const CardRingGeometry& g = lobbyCarousel()->getRing().geometry();
        window().tap({static_cast<float>(g.centre), (g.bandBottom() + g.bandTop()) / 2});
    }
    QYVovodOvuvEhowLayer* lobbyCarousel() {
        auto* lobby =
            dynamic_cast<StartGameScene*>(engine::Director::getInstance().getRunningScene());
        return lobby != nullptr ? lobby->getCardCarousel() : nullptr;
    }
};

TEST_F(LobbyCardsTest, TheCarouselStandsAboveTheLayoutAndThePageWaitsHidden) {
    StartGameScene* lobby = startLobby();
    ASSERT_NE(lobby->getCardCarousel(), nullptr);
    ASSERT_NE(lobby->getCardInfoLayer(), nullptr);
    EXPECT_TRUE(lobby->getCardCarousel()->isVisible());
    EXPECT_EQ(lobby->getCardCarousel()->getParent(), lobby);
    EXPECT_FALSE(lobby->getCardInfoLayer()->isVisible());
    EXPECT_EQ(lobby->getCardInfoLayer()->getLocalZOrder(), StartGameScene::kCardInfoZOrder);
}

TEST_F(LobbyCardsTest, ATapOnTheCarouselOpensTheCurrentCardsPageButNotWhileMatching) {
    StartGameScene* lobby = startLobby();
    lobby->gameMatch(true);
    tapCarousel();
    EXPECT_FALSE(lobby->getCardInfoLayer()->isVisible());
    // The same tap is repeated after matching ends. That it now opens the page shows the first one
    // was refused because of the match and did not just miss.
    lobby->gameMatch(false);

    tapCarousel();
    QYNiangCardInfoLayer* page = lobby->getCardInfoLayer();
    EXPECT_TRUE(page->isVisible());
    EXPECT_TRUE(logs.contains("显示娘卡详情页"));
    EXPECT_EQ(page->getSelectedIndex(), lobby->getCardCarousel()->getCurrentIndex());
    // The page selects its card at once, but its own carousel is given a second of frames to
    // arrive there.
    advance(1);
    EXPECT_EQ(page->getCarousel()->getCurrentIndex(), page->getSelectedIndex());
}

TEST_F(LobbyCardsTest, BackFromACardDrawOpensThatCardsPageWithItsMaskGone) {
    // With the other cards cleared, index 6 is the one owned card, so its mask must be hidden
    // while that of its neighbour 5 still shows.
    for (auto& owned : QYUserData::niangCard) {
        owned = false;
    }
    QYUserData::niangCard[6] = true;  // the drawn card 7, as the server reported it
    StartGameScene* lobby = StartGameScene::createWithShowCardInfo(7 - 1);
    ASSERT_NE(lobby, nullptr);
    ASSERT_TRUE(peer->accept());
    run(lobby);
    QYNiangCardInfoLayer* page = lobby->getCardInfoLayer();
    EXPECT_TRUE(page->isVisible());
    EXPECT_EQ(page->getSelectedIndex(), 6);
    EXPECT_FALSE(page->getCardButton(6)->getChildByName("i_zz")->isVisible());
    EXPECT_TRUE(page->getCardButton(5)->getChildByName("i_zz")->isVisible());
    advance(1);
    EXPECT_EQ(page->getCarousel()->getCurrentIndex(), 6);
    EXPECT_TRUE(page->getCarousel()->isTouchEnabled());
}

TEST_F(LobbyCardsTest, ANewLoginShowsTheCarouselAndHidesThePage) {
    StartGameScene* lobby = startLobby();
    // Page and carousel are both put in the opposite of their expected state, so the reset has to
    // change each of them.
    lobby->setupCardInfoLayerVisible(true, 2);
    lobby->getCardCarousel()->setVisible(false);
    lobby->resetScene();
    EXPECT_TRUE(lobby->getCardCarousel()->isVisible());
    EXPECT_FALSE(lobby->getCardInfoLayer()->isVisible());
    // The page keeps the card it showed for the next time.
    EXPECT_EQ(lobby->getCardInfoLayer()->getSelectedIndex(), 2);
}

}  // namespace
