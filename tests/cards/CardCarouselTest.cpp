// The card carousels: the lobby strip (glides to a stop, tilt and arc) and
// the collection page's ring (glides and snaps), both on one ring of ten
// cards, checked against the worked numbers of their design.

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "cards/CardRing.h"
#include "cards/QYNiangCardInfoShowLayer.h"
#include "cards/QYVovodOvuvEhowLayer.h"
#include "data/QYGameConfig.h"
#include "engine/base/Director.h"
#include "engine/image/Texture.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/scene/Scene.h"
#include "tests/match/MatchFixture.h"

namespace {

// Horizontal centre of the 720-point design, 720 / 2. The comments below also write R for a
// geometry's wrap distance, F for its fadeStart and B for its fadeWidth.
constexpr float M = 360;

class CardCarouselTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        // The design type is static, so it is set for every test rather than inherited from an
        // earlier one. It shifts the page's band: the baseline is 680 for type 1 and 830 for type
        // 0.
        QYGameConfig::designType = 1;
        runScene();
    }

    // The layer belongs to the scene, so the returned pointer is borrowed and holds only while the
    // layer stays there. A second call adds a second layer with its own untouched ring; the
    // earlier one remains.
    QYVovodOvuvEhowLayer* lobbyCarousel() {
        auto* layer = QYVovodOvuvEhowLayer::create();
        scene()->addChild(layer);
        return layer;
    }
    QYNiangCardInfoShowLayer* pageCarousel() {
        auto* layer = QYNiangCardInfoShowLayer::create();
        scene()->addChild(layer);
        return layer;
    }
    static void touch(engine::TouchPhase phase, engine::Vec2 at) {
        engine::Director::getInstance().getTouchDispatcher().handleTouch(phase, 0, at);
    }
    /// Steps until the ring rests (at most `limit` steps); the step count.
    template <typename Layer>
    static int glide(Layer* layer, int limit = 1000) {
        int steps = 0;
        // Calls updateMove directly instead of running the clock, so steps are counted exactly; a
        // test must not advance time in between, or the step timer would add its own. A ring that
        // does not rest gives back `limit`, which fails the caller's count instead of hanging the
        // test.
        while (layer->isMoving() && steps < limit) {
            layer->updateMove();
            ++steps;
        }
        return steps;
    }
};

// With ten cards in a row, card i starts at left + i × spacing. The lobby's spacing of 50 puts
// card 4 at 160 + 200 = 360 and card 9 at 610, just on the wrap limit 360 + 250; the page's
// spacing of 120 gives −120 + 480 = 360 and 960 = 360 + 600.
TEST_F(CardCarouselTest, GeometryOfBothCarouselsOnTheDesign) {
    struct Case {
        const char* name;
        CardRingGeometry g;
        int left, centre, wrap, fadeStart, fadeWidth, baseline;
        float bandBottom, bandTop;
    };
    const Case cases[] = {
        {"lobby", CardRingGeometry::lobby(720, 1280), 160, 360, 250, 150, 100, 601, 581, 941},
        {"page", CardRingGeometry::page(720, 1), -120, 360, 600, 80, 120, 680, 660, 1116},
        {"page, design type 0", CardRingGeometry::page(720, 0), -120, 360, 600, 80, 120, 830, 810,
         1266},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(c.g.left, c.left);
        EXPECT_EQ(c.g.centre, c.centre);
        EXPECT_EQ(c.g.wrap, c.wrap);
        EXPECT_EQ(c.g.fadeStart, c.fadeStart);
        EXPECT_EQ(c.g.fadeWidth, c.fadeWidth);
        EXPECT_EQ(c.g.baseline, c.baseline);
        EXPECT_FLOAT_EQ(c.g.bandBottom(), c.bandBottom);
        EXPECT_FLOAT_EQ(c.g.bandTop(), c.bandTop);
    }
}

TEST_F(CardCarouselTest, CardFourStartsCentredOnTopAndCurrentInBoth) {
    QYVovodOvuvEhowLayer* lobby = lobbyCarousel();
    QYNiangCardInfoShowLayer* page = pageCarousel();
    for (CardRing* ring : {&lobby->getRing(), &page->getRing()}) {
        EXPECT_EQ(ring->currentIndex(), 4);
        engine::Sprite* four = ring->card(4);
        EXPECT_FLOAT_EQ(four->getPositionX(), M);
        EXPECT_EQ(four->getOpacity(), 255);
        ASSERT_NE(four->getTexture(), nullptr);
        EXPECT_NE(four->getTexture()->getKey().find("images/sg_niang_card_5.png"),
                  std::string::npos);
        for (int i = 0; i < CardRing::kCardCount; ++i) {
            if (i != 4) {
                EXPECT_LT(ring->card(i)->getLocalZOrder(), four->getLocalZOrder()) << i;
            }
        }
    }
    EXPECT_FALSE(lobby->isMoving());
}

TEST_F(CardCarouselTest, LookOfALobbyCardFromItsX) {
    const CardRing ring(CardRingGeometry::lobby(720, 1280));
    struct Case {
        float x;
        int opacity, zOrder;
        float rotation;
        int y;
    };
    // The values follow from the distance d = |x − M|: the z order is 360 − d, y is 601 − d / 3
    // with the quotient cut to a whole number, the rotation is (x − M) / 15, and the opacity falls
    // from 255 to 0 over the 100 points after F. At M + 200 that gives 160, 601 − 66 = 535, 13.33
    // and 255 × (1 − 50 / 100) = 127.5, cut to 127.
    const Case cases[] = {
        {M, 255, 360, 0, 601},
        {M + 200, 127, 160, 13.333333f, 535},
        {M - 200, 127, 160, -13.333333f, 535},
        {M + 150, 255, 210, 10, 551},  // the fade starts beyond F
        {M + 250, 0, 110, 16.666667f, 518},
        {M + 260, 0, 100, 17.333334f, 515},  // beyond F + B: nothing
        {M - 260, 0, 100, -17.333334f, 515},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.x);
        CardRing::Look look = ring.lookAt(c.x);
        EXPECT_EQ(look.opacity, c.opacity);
        EXPECT_EQ(look.zOrder, c.zOrder);
        EXPECT_NEAR(look.rotation, c.rotation, 1e-4);
        EXPECT_EQ(look.y, c.y);
    }
}

// The look reaches the sprites: after a drag by 40 every lobby card leans
// by its distance from the centre and sinks along the arc; the page's cards
// stay upright on their baseline.
TEST_F(CardCarouselTest, TheLobbyCardsLeanAndSinkThePageCardsStandUpright) {
    QYVovodOvuvEhowLayer* lobby = lobbyCarousel();
    QYNiangCardInfoShowLayer* page = pageCarousel();
    lobby->getRing().dragBy(40);
    page->getRing().dragBy(40);
    struct Case {
        int card;
        float x;  // where the drag left it
        float rotation;
        float y;  // 601 − |x − 360| div 3
    };
    const Case lobbyCases[] = {
        {4, 400, 40.0f / 15, 588},
        {8, 600, 16, 521},
        {0, 200, -160.0f / 15, 548},
        {9, 150, -14, 531},  // wrapped from 650 to one spacing left of card 0
    };
    for (const Case& c : lobbyCases) {
        SCOPED_TRACE(c.card);
        engine::Sprite* card = lobby->getRing().card(c.card);
        EXPECT_FLOAT_EQ(card->getPositionX(), c.x);
        EXPECT_NEAR(card->getRotation(), c.rotation, 1e-4);
        EXPECT_FLOAT_EQ(card->getPositionY(), c.y);
    }
    for (int i = 0; i < CardRing::kCardCount; ++i) {
        SCOPED_TRACE(i);
        EXPECT_FLOAT_EQ(page->getRing().card(i)->getRotation(), 0);
        EXPECT_FLOAT_EQ(page->getRing().card(i)->getPositionY(), 680);
    }
}

// A card left of M − R wraps in a drag even by 0 (the drag tests dx ≤ 0), but
// not in a glide step at speed 0 (the step tests dx < 0).
TEST_F(CardCarouselTest, OnlyADragWrapsTheLeftEndAtZero) {
    struct Case {
        const char* name;
        bool drag;
        float x;
    };
    // Card 0 set to 100 (M − R is 110); card 9 stands at 610.
    const Case cases[] = {{"drag", true, 610 + 50}, {"glide step", false, 100}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        QYVovodOvuvEhowLayer* lobby = lobbyCarousel();
        CardRing& ring = lobby->getRing();
        ring.card(0)->setPositionX(100);
        if (c.drag) {
            ring.dragBy(0);
        } else {
            ring.setSpeed(0);
            ring.setMoving(true);
            lobby->updateMove();
        }
        EXPECT_FLOAT_EQ(ring.cardX(0), c.x);
        lobby->removeFromParent();
    }
}

// The page snaps once the rest of the glide, 1.5 × D × v², is shorter than
// the nearest card's distance: strictly. At rest the first step turns the
// speed 0 into −2, a glide of 12.
TEST_F(CardCarouselTest, TheSnapStartsOnlyWhenTheGlideIsStrictlyShorter) {
    struct Case {
        float offset;  // card 4 from the centre
        bool snaps;
    };
    for (const Case& c : {Case{12, false}, Case{13, true}, Case{-12, false}, Case{-13, true}}) {
        SCOPED_TRACE(c.offset);
        QYNiangCardInfoShowLayer* page = pageCarousel();
        CardRing& ring = page->getRing();
        ring.dragBy(c.offset);
        ring.setSpeed(0);
        ring.setMoving(true);
        page->updateMove();
        EXPECT_EQ(ring.isSnapping(), c.snaps);
        if (c.snaps) {
            EXPECT_EQ(ring.snapTarget(), 4);
            EXPECT_FLOAT_EQ(ring.speed(),
                            c.offset > 0 ? -CardRing::kSnapSpeed : CardRing::kSnapSpeed);
        } else {
            EXPECT_FLOAT_EQ(ring.speed(), -2);
        }
        page->removeFromParent();
    }
}

// A tap while the lobby glides reports the current card and leaves the glide
// as it was: the ring still travels 30 + 28 + … + 2 = 240 points.
TEST_F(CardCarouselTest, ALobbyTapDuringAGlideReportsTheCurrentCardAndTheGlideGoesOn) {
    QYVovodOvuvEhowLayer* lobby = lobbyCarousel();
    CardRing& ring = lobby->getRing();
    std::vector<int> clicked;
    lobby->setupClickedCallback([&](int index) { clicked.push_back(index); });
    const float start = ring.cardX(4);
    ring.setSpeed(30);
    ring.setMoving(true);
    advance(5 * CardRing::kStepInterval + 0.001);  // 30 + 28 + 26 + 24 + 22 = 130
    ASSERT_FLOAT_EQ(ring.cardX(4) - start, 130);
    const int current = lobby->getCurrentIndex();
    touch(engine::TouchPhase::Began, {M, 700});
    touch(engine::TouchPhase::Ended, {M + 3, 700});
    EXPECT_EQ(clicked, std::vector<int>{current});
    EXPECT_TRUE(lobby->isMoving());
    EXPECT_FLOAT_EQ(ring.speed(), 20);
    advance(1);
    EXPECT_FALSE(lobby->isMoving());
    EXPECT_FLOAT_EQ(ring.cardX(4) - start, 240);
}

TEST_F(CardCarouselTest, TheLobbyGlidesFromThirtyByTwoHundredFortyPointsAndStops) {
    QYVovodOvuvEhowLayer* lobby = lobbyCarousel();
    CardRing& ring = lobby->getRing();
    const float start = ring.cardX(4);
    ring.setSpeed(30);
    ring.setMoving(true);
    // Fifteen steps of the 0.02 s timer: 30 + 28 + … + 2.
    advance(15 * CardRing::kStepInterval + 0.001);
    EXPECT_FALSE(lobby->isMoving());
    EXPECT_FLOAT_EQ(ring.speed(), 0);
    // Card 4 ends at 360 + 240 = 600, short of the wrap limit 610, so its x measures the whole
    // glide without a jump in it.
    EXPECT_FLOAT_EQ(ring.cardX(4) - start, 240);
    // No snap: the ring rests wherever the glide left it. Card 9 wrapped to
    // the left end on the first step and came to rest 10 points left of
    // the centre: the nearest, so the current one.
    EXPECT_EQ(lobby->getCurrentIndex(), 9);
    // Card 9 started at 610; the first step took it past the limit, so it was put 50 left of card
    // 0, already at 190, hence 140. The other 210 points of the glide brought it to 350.
    EXPECT_FLOAT_EQ(ring.cardX(9), M - 10);
}

TEST_F(CardCarouselTest, ThePageSnapsFromRestJustPastTheCentre) {
    QYNiangCardInfoShowLayer* page = pageCarousel();
    CardRing& ring = page->getRing();
    std::vector<int> reported;
    page->setupChangeIndexCallback([&](int index) { reported.push_back(index); });
    ring.setSpeed(0);
    ring.setMoving(true);
    const int steps = glide(page);
    // 0 → −2 (no snap at distance 0), then −2 → 0 with the card 2 points
    // left: the snap at +4, which stops once the card crossed the centre.
    EXPECT_EQ(steps, 3);
    EXPECT_EQ(page->getCurrentIndex(), 4);
    EXPECT_GT(ring.cardX(4), M);
    EXPECT_LT(ring.cardX(4), M + CardRing::kSnapSpeed);
    // A listener can hear the same index twice in one glide, so it must cope with repeats.
    EXPECT_EQ(reported, (std::vector<int>{4, 4}));
}

TEST_F(CardCarouselTest, MovingToACardGlidesTwentyPointsAStepAcrossTheCentre) {
    struct Case {
        int index;
        int steps;
        float endX;
    };
    // Card 0 starts at M − 480: 25 steps to M + 20. A centred card moves
    // one step to the right.
    const Case cases[] = {{0, 25, M + 20}, {4, 1, M + 20}, {8, 25, M - 20}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.index);
        // Each case needs a fresh ring, because the step counts assume the starting places. The
        // layer is removed at the end so that the carousels do not pile up in the scene.
        QYNiangCardInfoShowLayer* page = pageCarousel();
        int calls = 0;
        page->setupChangeIndexCallback([&](int) { ++calls; });
        page->setupCardMoveToIndex(c.index);
        EXPECT_EQ(page->getCurrentIndex(), c.index);
        // After 24 steps card 0 stands exactly at M, which does not end the glide; the 25th
        // carries it past. Card 8 mirrors this from M + 480.
        EXPECT_EQ(glide(page), c.steps);
        EXPECT_FLOAT_EQ(page->getRing().cardX(c.index), c.endX);
        EXPECT_EQ(calls, 0) << "a glide to a card reports nothing";
        page->removeFromParent();
    }
}

TEST_F(CardCarouselTest, AWrapReadsItsNeighbourAsThePassLeftIt) {
    // Right end: card 9 (at M + R) wraps after card 0 has moved.
    {
        CardRing& ring = lobbyCarousel()->getRing();
        // Card 9 goes from 610 to 615, past the limit 610, and is set 50 left of card 0, which has
        // already moved to 165.
        ring.dragBy(5);
        EXPECT_FLOAT_EQ(ring.cardX(0), 165);
        EXPECT_FLOAT_EQ(ring.cardX(9), 165 - 50);
    }
    // Left end: card 0 wraps before card 9 has moved, so it lands one
    // spacing right of card 9's old place.
    {
        CardRing& ring = lobbyCarousel()->getRing();
        // The left limit is M − R = 110. Card 0 drops from 160 to 109 and so wraps, while card 9
        // still stands at 610.
        ring.dragBy(-51);
        EXPECT_FLOAT_EQ(ring.cardX(9), 610 - 51);
        EXPECT_FLOAT_EQ(ring.cardX(0), 610 + 50);
    }
    // In the middle of the ring a wrapping card reads a neighbour that has
    // moved already: card 1 lands one spacing right of card 0.
    {
        CardRing& ring = lobbyCarousel()->getRing();
        ring.dragBy(-51);  // card 0 → 660
        ring.dragBy(-50);  // card 1: 159 → 109, wraps beside card 0 (now 610)
        EXPECT_FLOAT_EQ(ring.cardX(0), 610);
        EXPECT_FLOAT_EQ(ring.cardX(1), 660);
    }
}

TEST_F(CardCarouselTest, ATouchShorterThanThirtyPointsIsATap) {
    QYVovodOvuvEhowLayer* lobby = lobbyCarousel();
    std::vector<int> clicked;
    lobby->setupClickedCallback([&](int index) { clicked.push_back(index); });
    struct Case {
        float dx;
        bool tap;
    };
    // The limit is exclusive: 29.9 is still a tap and 30 is not, with −30 treated alike.
    const Case cases[] = {{0, true},     {29, true},  {-29, true},
                          {29.9f, true}, {30, false}, {-30, false}};
    const float y = 700;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.dx);
        clicked.clear();
        touch(engine::TouchPhase::Began, {M, y});
        touch(engine::TouchPhase::Ended, {M + c.dx, y});
        EXPECT_EQ(clicked.size(), c.tap ? 1u : 0u);
        EXPECT_TRUE(lobby->isMoving()) << "every release hands over to the step timer";
        // Lets the ring come to rest, so that isMoving in the next case reports that case's
        // release.
        advance(1);
    }
}

TEST_F(CardCarouselTest, OnlyTouchesInsideTheBandAreTaken) {
    QYVovodOvuvEhowLayer* lobby = lobbyCarousel();
    QYNiangCardInfoShowLayer* page = pageCarousel();
    struct Case {
        CardRing* ring;
        float y;
        bool taken;
    };
    const Case cases[] = {
        {&lobby->getRing(), 581, true},     {&lobby->getRing(), 941, true},
        {&lobby->getRing(), 580.5f, false}, {&lobby->getRing(), 941.5f, false},
        {&page->getRing(), 660, true},      {&page->getRing(), 1116, true},
        {&page->getRing(), 659, false},     {&page->getRing(), 1117, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.y);
        EXPECT_EQ(c.ring->touchBegan({M, c.y}), c.taken);
    }
    // Through the dispatcher: a drag below the lobby band moves nothing.
    const float before = lobby->getRing().cardX(4);
    touch(engine::TouchPhase::Began, {M, 500});
    touch(engine::TouchPhase::Moved, {M + 20, 500});
    touch(engine::TouchPhase::Ended, {M + 20, 500});
    EXPECT_FLOAT_EQ(lobby->getRing().cardX(4), before);
    EXPECT_FALSE(lobby->isMoving());
}

TEST_F(CardCarouselTest, ADragMovesByTheFingerClampedToThirty) {
    QYVovodOvuvEhowLayer* lobby = lobbyCarousel();
    CardRing& ring = lobby->getRing();
    touch(engine::TouchPhase::Began, {M, 700});
    touch(engine::TouchPhase::Moved, {M + 12, 700});
    EXPECT_FLOAT_EQ(ring.cardX(4), M + 12);
    // Each move counts from the previous touch point, not from where the gesture began: 62 − 12 =
    // 50. The part cut off by the clamp is not made up later, so the card now trails the finger,
    // 42 against 62.
    touch(engine::TouchPhase::Moved, {M + 62, 700});  // 50 → 30
    EXPECT_FLOAT_EQ(ring.speed(), 30);
    EXPECT_FLOAT_EQ(ring.cardX(4), M + 42);
    touch(engine::TouchPhase::Moved, {M + 10, 700});  // −52 → −30
    EXPECT_FLOAT_EQ(ring.speed(), -30);
    EXPECT_FLOAT_EQ(ring.cardX(4), M + 12);
    touch(engine::TouchPhase::Ended, {M + 10, 700});
    EXPECT_TRUE(lobby->isMoving());
    advance(1);
    EXPECT_FALSE(lobby->isMoving());
}

TEST_F(CardCarouselTest, TouchesSwitchedOffMidGlideAreRefusedButTheGlideEnds) {
    QYNiangCardInfoShowLayer* page = pageCarousel();
    page->setupCardMoveToIndex(0);
    // About five of the 25 steps: card 0 has come from M − 480 to about M − 380 and is still on
    // its way.
    advance(0.1);
    page->setupTouchEnable(false);
    EXPECT_FALSE(page->onTouchBegan(engine::Touch()));
    const float before = page->getRing().cardX(0);
    // 800 is inside the page's band of 660 to 1116, so only the switched-off touches can refuse
    // this gesture.
    touch(engine::TouchPhase::Began, {M, 800});
    touch(engine::TouchPhase::Moved, {M - 25, 800});
    touch(engine::TouchPhase::Ended, {M - 25, 800});
    advance(1);
    EXPECT_FALSE(page->isMoving());
    EXPECT_GT(page->getRing().cardX(0), before);
    EXPECT_FLOAT_EQ(page->getRing().cardX(0), M + 20);
}

TEST_F(CardCarouselTest, NoNodeIsMadeOrDroppedWhileTheRingTurns) {
    QYVovodOvuvEhowLayer* lobby = lobbyCarousel();
    const std::size_t children = lobby->getChildrenCount();
    std::vector<engine::Sprite*> cards;
    for (int i = 0; i < CardRing::kCardCount; ++i) {
        cards.push_back(lobby->getRing().card(i));
    }
    for (int round = 0; round < 20; ++round) {
        lobby->setCardPosition(round % 2 == 0 ? 30.0f : -17.0f);
    }
    lobby->getRing().setSpeed(-30);
    lobby->getRing().setMoving(true);
    advance(1);
    EXPECT_EQ(lobby->getChildrenCount(), children);
    for (int i = 0; i < CardRing::kCardCount; ++i) {
        // Wrapping must move the existing sprite. The pointers would differ if a card were made
        // anew, even with the child count unchanged.
        EXPECT_EQ(lobby->getRing().card(i), cards[static_cast<std::size_t>(i)]);
    }
}

}  // namespace
