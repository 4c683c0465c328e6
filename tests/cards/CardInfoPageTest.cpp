// The card collection page: its ten buttons, the selection mark, the
// ownership masks, the name picture, the strip's scrolling, and how the
// carousel and the buttons select cards.

#include <gtest/gtest.h>

#include <thread>

#include "cards/CardRing.h"
#include "cards/QYNiangCardInfoLayer.h"
#include "cards/QYNiangCardInfoShowLayer.h"
#include "data/QYGameConfig.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "engine/image/Texture.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/ScrollView.h"
#include "tests/match/MatchFixture.h"

namespace {

constexpr float M = 360;

// Each test starts with the page hidden, card 0 selected and the carousel at rest.
class CardInfoPageTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        QYGameConfig::designType = 1;
        runScene();
        page = QYNiangCardInfoLayer::create();
        ASSERT_NE(page, nullptr);
        page->setVisible(false);
        scene()->addChild(page, 9);
        // Card 0 needs 25 steps of 0.02 s, half a second, to reach its place; a test that began
        // earlier would find the ring still turning.
        advance(1);  // the first glide to card 0 ends
    }

    // The mark stays a child of the button and is shown or hidden. The lookup is not checked, so a
    // button without that child would crash the test.
    static bool marked(engine::Button* button) {
        return button->getChildByName("i_selected")->isVisible();
    }
    static bool masked(engine::Button* button) {
        return button->getChildByName("i_zz")->isVisible();
    }
    std::string nameTexture() const {
        // Gives an empty text while no picture is set, so that a caller's find fails the test
        // instead of following a null pointer.
        engine::Texture* texture = page->getCardNameSprite()->getTexture();
        return texture != nullptr ? texture->getKey() : "";
    }
    static void touch(engine::TouchPhase phase, engine::Vec2 at) {
        engine::Director::getInstance().getTouchDispatcher().handleTouch(phase, 0, at);
    }

    QYNiangCardInfoLayer* page = nullptr;
};

TEST_F(CardInfoPageTest, ButtonsCarryTheirTagsAndTheSelectionMark) {
    for (int i = 0; i < QYNiangCardInfoLayer::kCardCount; ++i) {
        engine::Button* button = page->getCardButton(i);
        EXPECT_EQ(button->getTag(), 1001 + i);
        EXPECT_EQ(marked(button), i == 0) << i;
        EXPECT_EQ(button->isEnabled(), i != 0) << i;
    }
    EXPECT_EQ(page->getSelectedIndex(), 0);
    EXPECT_FLOAT_EQ(page->getCarousel()->getRing().cardX(0), M + 20);
}

TEST_F(CardInfoPageTest, SelectingClampsMovesTheMarkAndTheName) {
    struct Case {
        int asked;
        int selected;
    };
    // The cases run on one page, each starting from the selection before it. So 9 followed by 10
    // also asks for the card that is already selected.
    const Case cases[] = {{12, 9}, {-1, 0}, {3, 3}, {9, 9}, {10, 9}, {0, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.asked);
        page->setupCardSelectedIndex(c.asked, true);
        EXPECT_EQ(page->getSelectedIndex(), c.selected);
        for (int i = 0; i < QYNiangCardInfoLayer::kCardCount; ++i) {
            EXPECT_EQ(marked(page->getCardButton(i)), i == c.selected) << i;
            EXPECT_EQ(page->getCardButton(i)->isEnabled(), i != c.selected) << i;
        }
        // Pictures are numbered from 1, so index 9 wants cardName_10. The ".png" in the search
        // text keeps cardName_1 from matching cardName_10.
        EXPECT_NE(nameTexture().find("images/ncil_txt_cardName_" + std::to_string(c.selected + 1) +
                                     ".png"),
                  std::string::npos)
            << nameTexture();
        // Lets the glide end, which must neither change the index nor run on into the next case.
        advance(1);
        EXPECT_EQ(page->getCarousel()->getCurrentIndex(), c.selected);
    }
}

TEST_F(CardInfoPageTest, TheSelectedButtonCannotBePressedAgain) {
    page->setVisible(true);
    page->setupCardSelectedIndex(1, true);
    // Gives both the glide and the half-second scroll of the strip time to end, so the button's
    // place on the screen is final before it is worked out.
    advance(1);
    const float x = page->getCarousel()->getRing().cardX(1);
    engine::Button* button = page->getCardButton(1);
    engine::Vec2 centre = button->convertToWorldSpace(
        {button->getContentSize().width / 2, button->getContentSize().height / 2});
    touch(engine::TouchPhase::Began, centre);
    touch(engine::TouchPhase::Ended, centre);
    advance(1);
    EXPECT_EQ(page->getSelectedIndex(), 1);
    EXPECT_FLOAT_EQ(page->getCarousel()->getRing().cardX(1), x) << "no new glide";
    // Its neighbour's button works and glides the carousel to its card.
    engine::Button* next = page->getCardButton(2);
    centre = next->convertToWorldSpace(
        {next->getContentSize().width / 2, next->getContentSize().height / 2});
    touch(engine::TouchPhase::Began, centre);
    touch(engine::TouchPhase::Ended, centre);
    // The release selects at once, without a frame in between; only the carousel takes time to
    // follow.
    EXPECT_EQ(page->getSelectedIndex(), 2);
    advance(1);
    EXPECT_EQ(page->getCarousel()->getCurrentIndex(), 2);
}

TEST_F(CardInfoPageTest, TheStripScrollsFullyLeftAndRightInHalfASecond) {
    engine::ScrollView* strip = page->getScrollView();
    page->setupCardSelectedIndex(9, true);
    // Halfway through the scroll the strip must be strictly between its ends, which a jump to
    // either would fail.
    advance(0.25);
    EXPECT_GT(strip->getScrolledPercentHorizontal(), 1);
    EXPECT_LT(strip->getScrolledPercentHorizontal(), 99);
    advance(0.26);
    EXPECT_NEAR(strip->getScrolledPercentHorizontal(), 100, 0.01);
    page->setupCardSelectedIndex(0, true);
    advance(0.51);
    EXPECT_NEAR(strip->getScrolledPercentHorizontal(), 0, 0.01);
    // In the middle the strip moves only as far as the neighbours need.
    page->setupCardSelectedIndex(3, true);
    advance(0.51);
    const float px = strip->getInnerContainerPosition().x;
    const float viewWidth = strip->getContentSize().width;
    for (int i : {2, 3, 4}) {
        const engine::Button* b = page->getCardButton(i);
        // The button's position is taken as its centre and it is drawn scaled, so half its shown
        // width is the content width times the scale over 2. Adding the container's x, which goes
        // negative as the strip scrolls to the right, turns a place in the strip into one in the
        // view; 0.5 allows for rounding.
        const float half = b->getContentSize().width * b->getScaleX() / 2;
        EXPECT_GE(b->getPositionX() - half + px, -0.5f) << i;
        EXPECT_LE(b->getPositionX() + half + px, viewWidth + 0.5f) << i;
    }
}

// Between the ends the strip scrolls by its neighbours: the layout's strip
// is 680 wide over 1 288 (608 to scroll), its buttons 110 wide at x = 77 +
// 126 i, so the margin is 55 + 10.
TEST_F(CardInfoPageTest, BetweenTheEndsTheStripScrollsToShowTheNeighbours) {
    engine::ScrollView* strip = page->getScrollView();
    struct Case {
        const char* name;
        int from;  // the end the strip starts at (0 or 9)
        int index;
        float percent;
    };
    const Case cases[] = {
        // The next button (x 707) ends at 772, past the view's 680.
        {"next past the right edge", 0, 4, (772.0f - 680.0f) / 608.0f * 100},
        // The previous button (x 581) starts at 516, left of the 608 scrolled.
        {"previous past the left edge", 9, 5, 516.0f / 608.0f * 100},
        // Both neighbours (x 203 and 455) within 0 to 680: no scroll.
        {"both in view", 0, 2, 0},
        {"both in view at the right end", 9, 7, 100},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        page->setupCardSelectedIndex(c.from, true);
        advance(0.51);
        ASSERT_NEAR(strip->getScrolledPercentHorizontal(), c.from == 0 ? 0 : 100, 0.01);
        page->setupCardSelectedIndex(c.index, true);
        advance(0.51);
        EXPECT_NEAR(strip->getScrolledPercentHorizontal(), c.percent, 0.01);
    }
}

// Hidden in the middle of a drag, the page never gets the touch's end: the
// drag ends as a release would, so the ring snaps a card to the centre and
// the page selects it.
TEST_F(CardInfoPageTest, APageHiddenMidDragSnapsItsRing) {
    page->setVisible(true);
    page->setupCardSelectedIndex(4, true);
    advance(1);
    QYNiangCardInfoShowLayer* carousel = page->getCarousel();
    touch(engine::TouchPhase::Began, {M, 800});
    touch(engine::TouchPhase::Moved, {M - 24, 800});
    touch(engine::TouchPhase::Moved, {M - 48, 800});
    ASSERT_TRUE(carousel->isDragging());
    page->setVisible(false);
    EXPECT_FALSE(carousel->isDragging());
    advance(2);
    touch(engine::TouchPhase::Ended, {M - 48, 800});  // not delivered: the page is hidden
    EXPECT_FALSE(carousel->isMoving());
    const int current = carousel->getCurrentIndex();
    EXPECT_LE(std::abs(carousel->getRing().cardX(current) - M), CardRing::kSnapSpeed);
    EXPECT_EQ(page->getSelectedIndex(), current);
    // A page hidden without a drag leaves its ring alone.
    const float x = carousel->getRing().cardX(current);
    page->setVisible(true);
    page->setVisible(false);
    advance(1);
    EXPECT_FALSE(carousel->isMoving());
    EXPECT_FLOAT_EQ(carousel->getRing().cardX(current), x);
}

TEST_F(CardInfoPageTest, ASwipeSelectsTheCardThatComesToTheCentreWithoutMovingItAgain) {
    page->setVisible(true);
    page->setupCardSelectedIndex(4, true);
    advance(1);
    QYNiangCardInfoShowLayer* carousel = page->getCarousel();
    // A swipe to the left by about one spacing, released at 12 points a
    // move: the glide carries card 6 to the centre.
    touch(engine::TouchPhase::Began, {M + 200, 800});
    for (int i = 1; i <= 10; ++i) {
        touch(engine::TouchPhase::Moved, {M + 200 - 12.0f * static_cast<float>(i), 800});
    }
    // From M + 80 to M + 60: this last move is 20 points, and the whole drag 140.
    touch(engine::TouchPhase::Moved, {M + 60, 800});
    touch(engine::TouchPhase::Ended, {M + 60, 800});
    advance(2);
    EXPECT_FALSE(carousel->isMoving());
    EXPECT_EQ(carousel->getCurrentIndex(), 6);
    EXPECT_EQ(page->getSelectedIndex(), 6);
    EXPECT_NE(nameTexture().find("images/ncil_txt_cardName_7.png"), std::string::npos);
    EXPECT_TRUE(marked(page->getCardButton(6)));
    // It came to rest by the snap (at most 4 points past the centre), not
    // by a glide of 20 points towards the selected card.
    EXPECT_LE(std::abs(carousel->getRing().cardX(6) - M), CardRing::kSnapSpeed);
}

TEST_F(CardInfoPageTest, MasksFollowTheOwnedCardsShownOrHidden) {
    // Ownership is static and outlasts a test, so all cards are cleared first. Showing the page
    // must then read it afresh, as the masks were set up before this change.
    for (auto& owned : QYUserData::niangCard) {
        owned = false;
    }
    page->setVisible(true);
    for (int i = 0; i < QYNiangCardInfoLayer::kCardCount; ++i) {
        EXPECT_TRUE(masked(page->getCardButton(i))) << i;
    }
    page->setVisible(false);
    // The server reports card 3 owned while the page is hidden; the
    // notification comes on the receive thread.
    QYUserData::niangCard[2] = true;
    std::thread receive([] {
        engine::NotificationCenter::getInstance().postNotification("RAV_RefreshUserNiangCard");
    });
    // Joined before the frame runs, so the notification is certain to have been posted by then.
    // The masks are brought up to date in that frame, on the main thread.
    receive.join();
    frame();
    EXPECT_FALSE(page->isVisible());
    for (int i = 0; i < QYNiangCardInfoLayer::kCardCount; ++i) {
        EXPECT_EQ(masked(page->getCardButton(i)), i != 2) << i;
    }
}

TEST_F(CardInfoPageTest, ShowingEnablesTheCarouselsTouchesAndHidingDisablesThem) {
    // A hidden page must leave touches alone, since its carousel's band covers much of the screen,
    // from 660 to 1116.
    EXPECT_FALSE(page->getCarousel()->isTouchEnabled());
    page->setVisible(true);
    EXPECT_TRUE(page->getCarousel()->isTouchEnabled());
    page->setVisible(false);
    EXPECT_FALSE(page->getCarousel()->isTouchEnabled());
}

TEST_F(CardInfoPageTest, BackAndTheNubiButtonHideThePageWithAClick) {
    for (engine::Button* button : {page->getBackButton(), page->getNBButton()}) {
        page->setVisible(true);
        // Cleared after the page is shown, so a recorded sound must come from the press. Each
        // round shows the page again because the button before it hid the page.
        audio().clearCalls();
        engine::Vec2 centre = button->convertToWorldSpace(
            {button->getContentSize().width / 2, button->getContentSize().height / 2});
        touch(engine::TouchPhase::Began, centre);
        touch(engine::TouchPhase::Ended, centre);
        EXPECT_FALSE(page->isVisible());
        EXPECT_FALSE(audio().calls().empty());
    }
}

TEST_F(CardInfoPageTest, AQueuedRefreshForAPageThatIsGoneDoesNothing) {
    QYUserData::niangCard[5] = true;
    engine::NotificationCenter::getInstance().postNotification("RAV_RefreshUserNiangCard");
    // The page has to be freed while the refresh still waits in the queue, so no frame may run
    // between the post and this line.
    page->removeFromParent();  // the page is destroyed with its queued refresh pending
    page = nullptr;
    frame();  // would touch freed buttons without the lifetime check (ASan)
    SUCCEED();
}

}  // namespace
