// Alerts: modal, removed by their buttons, callbacks after removal and at
// most once. Toasts: placed by their position, gone after 3.5 s.
#include <gtest/gtest.h>

#include "MatchFixture.h"
#include "data/GameText.h"
#include "engine/base/Director.h"
#include "engine/input/TouchListener.h"
#include "engine/render/TextRasterizer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "overlays/QYAlertUtil.h"
#include "overlays/QYToastUtil.h"

namespace {

// Puts alerts and toasts on a running scene, taps and lets time pass through the fixture, then
// checks what is drawn, which nodes remain and which callbacks ran. Setup gives each test an empty
// scene with a counting listener under it. A button is found by its drawn picture and tapped at
// that picture's centre, so the test has to advance time until the button is on screen before
// pressing it. Callbacks and the lower listener only raise counters, which the tests read after
// moving the clock. The toast tests use the same fixture through an alias.
class AlertTest : public matchtest::MatchFixture {
  protected:
    void SetUp() override {
        MatchFixture::SetUp();
        scene = engine::Scene::create();
        run(scene);
        // A listener beneath every alert, to see what gets through.
        auto* beneath = engine::TouchListener::create();
        // Returning true claims the touch. The count moves only when a touch gets past the alert,
        // so zero after a tap means the alert took it.
        beneath->onTouchBegan = [this](const engine::Touch&) {
            ++touchesBeneath;
            return true;
        };
        engine::Director::getInstance().getTouchDispatcher().addListenerWithFixedPriority(beneath,
                                                                                          1);
    }
    /// The alert's background (a toast at the same z-order is none).
    engine::Node* alert() const { return QYAlertUtil::frontAlert(scene).node; }
    // A missing picture is recorded as a failure and yields a default point, so the test runs on.
    // GoogleTest's ASSERT macros cannot be used here because the function returns a value.
    engine::Vec2 centreOf(const char* picture) {
        auto drawn = renderer().findVisible(picture);
        EXPECT_TRUE(drawn.has_value()) << picture;
        return drawn ? drawn->centre : engine::Vec2();
    }

    // GoogleTest builds a new fixture object for each test, so the pointer and both counters start
    // afresh.
    engine::Scene* scene = nullptr;
    int touchesBeneath = 0;
    int oks = 0;
};

TEST_F(AlertTest, ExitAlertCancelClosesWithoutCallback) {
    QYAlertUtil::makeAlertOfExitGame(scene, [this] { ++oks; });
    ASSERT_NE(alert(), nullptr);
    EXPECT_EQ(alert()->getLocalZOrder(), QYAlertUtil::kExitAlertZOrder);
    advance(0.3);  // popped in
    window().tap(centreOf("images/qyalert_btn_cancel.png"));
    EXPECT_TRUE(playedEffect("sound/e_btnClicked.mp3"));
    advance(0.5);
    EXPECT_EQ(alert(), nullptr);
    EXPECT_EQ(oks, 0);
}

TEST_F(AlertTest, OkRunsItsCallbackOnceAfterTheAlertIsGone) {
    QYAlertUtil::makeAlertOfExitGame(scene, [this] {
        ++oks;
        EXPECT_EQ(alert(), nullptr);  // removed before the callback
    });
    advance(0.3);
    // Kept before the first tap, because the button shrinks with the alert afterwards and the
    // second press has to land on the same point.
    const engine::Vec2 ok = centreOf("images/qyalert_btn_ok.png");
    window().tap(ok);
    advance(0.1);
    window().tap(ok);  // a second press while it shrinks
    // 0.1 + 0.15 puts the clock 0.25 s after the first press, and the next step makes it 0.35 s,
    // so the callback has to fall between the two.
    advance(0.15);
    EXPECT_EQ(oks, 0);  // about 0.3 s after the press
    advance(0.1);
    EXPECT_EQ(oks, 1);
    // A further second would bring out a second callback, had the press during the shrinking
    // queued one.
    advance(1.0);
    EXPECT_EQ(oks, 1);
}

TEST_F(AlertTest, TouchesBesideTheButtonsAreTakenByTheAlert) {
    QYAlertUtil::makeAlertOfDisconnect(scene, [this] { ++oks; });
    EXPECT_EQ(alert()->getLocalZOrder(), QYAlertUtil::kAlertZOrder);
    advance(0.3);
    // A 560 x 380 box centred on (360, 620) covers x 80..640 and y 430..810, so the first point
    // lies below and left of it and the second above it.
    window().tap(engine::Vec2(40, 40));
    window().tap(engine::Vec2(360, 1200));
    EXPECT_EQ(touchesBeneath, 0);
    EXPECT_NE(alert(), nullptr);
    EXPECT_EQ(oks, 0);
}

// Each alert says what it is and which button is which; the front-most is
// the last made, a toast is none, and one being closed says so.
TEST_F(AlertTest, EachAlertIsFoundAgainWithItsKindPictureAndButtons) {
    using Kind = QYAlertUtil::Kind;
    struct Case {
        // Lambdas without captures convert to a plain function pointer, which gives makers with
        // and without a callback parameter one shape in the table.
        void (*make)(engine::Node* parent);
        Kind kind;
        const char* picture;
        bool cancel;
    };
    const Case cases[] = {
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfExitGame(p, nullptr); }, Kind::ExitGame,
         "images/qyalert_box_exitGame.png", true},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfDisconnect(p, nullptr); }, Kind::Disconnect,
         "images/qyalert_box_disconnect.png", false},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfConnectTimeOut(p, nullptr); },
         Kind::ConnectTimeOut, "images/qyalert_box_connectTimeOut.png", false},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfMatchFail(p, nullptr); }, Kind::MatchFail,
         "images/qyalert_box_matchFail.png", false},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfGameInterruption(p, nullptr); },
         Kind::GameInterruption, "images/qyalert_box_gameInterruption.png", false},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfFriendFightGameOver(p, nullptr); },
         Kind::FriendFightGameOver, "images/qyalert_box_gameFightOverAndLeavel.png", false},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfFriendFightRoomTimeOut(p, nullptr); },
         Kind::FriendFightRoomTimeOut, "images/qyalert_box_PK_roomTimeOut.png", false},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfDontHaveEnoughNubi(p); },
         Kind::NotEnoughNubi, "images/qyalert_box_nubiBuGou.png", false},
        {[](engine::Node* p) {
             // The same picture as the MatchFail case, so only the kind can tell these two apart.
             QYAlertUtil::makeAlertWithTitleName("images/qyalert_box_matchFail.png", p, nullptr);
         },
         Kind::Titled, "images/qyalert_box_matchFail.png", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.picture);
        // With one toast made before the alert and one after it, a lookup that simply took the
        // first or the last child would fail.
        QYToastUtil::makeTextToast(scene, "beneath", 100);  // made first
        c.make(scene);
        QYToastUtil::makeTextToast(scene, "on top", 100);  // not an alert
        const QYAlertUtil::Shown shown = QYAlertUtil::frontAlert(scene);
        // ASSERT, since the lines below dereference the node.
        ASSERT_TRUE(shown);
        EXPECT_EQ(shown.node->getLocalZOrder(),
                  c.cancel ? QYAlertUtil::kExitAlertZOrder : QYAlertUtil::kAlertZOrder);
        EXPECT_EQ(shown.kind, c.kind);
        EXPECT_EQ(shown.picture(), c.picture);
        ASSERT_NE(shown.ok, nullptr);
        EXPECT_EQ(shown.ok->getName(), QYAlertUtil::kOkButtonName);
        EXPECT_EQ(shown.cancel != nullptr, c.cancel);
        EXPECT_FALSE(shown.closing);
        advance(0.3);
        window().tap(centreOf("images/qyalert_btn_ok.png"));
        // Asked again because `shown` was filled in before the tap. No time has passed since, so
        // the node is still in the scene, already marked as closing.
        EXPECT_TRUE(QYAlertUtil::alertOf(shown.node).closing);
        // Longer than a toast's 3.5 s, so the next case starts without leftovers from this one.
        advance(4.0);  // the alert and the toasts gone
        EXPECT_FALSE(QYAlertUtil::frontAlert(scene));
    }
    // A null node gives an empty result, which tests as false.
    EXPECT_FALSE(QYAlertUtil::alertOf(nullptr));
    EXPECT_FALSE(QYAlertUtil::frontAlert(nullptr));
}

// Every alert writes its message from the catalogue in the player's
// language, wrapped within the area right of the icon (x 117..541, y
// 125..290 on the 560 x 380 box), whole: shrunk if need be, never cut.
TEST_F(AlertTest, EachAlertWritesItsMessageWrappedWithinTheBoxInEitherLanguage) {
    using Kind = QYAlertUtil::Kind;
    struct Case {
        void (*make)(engine::Node* parent);
        Kind kind;
    };
    const Case cases[] = {
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfExitGame(p, nullptr); }, Kind::ExitGame},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfDisconnect(p, nullptr); }, Kind::Disconnect},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfConnectTimeOut(p, nullptr); },
         Kind::ConnectTimeOut},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfMatchFail(p, nullptr); }, Kind::MatchFail},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfGameInterruption(p, nullptr); },
         Kind::GameInterruption},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfFriendFightGameOver(p, nullptr); },
         Kind::FriendFightGameOver},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfFriendFightRoomTimeOut(p, nullptr); },
         Kind::FriendFightRoomTimeOut},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfDontHaveEnoughNubi(p); },
         Kind::NotEnoughNubi},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfSignedInElsewhere(p, nullptr); },
         Kind::SignedInElsewhere},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfSignedOut(p, nullptr); }, Kind::SignedOut},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfLinkRefused(p); }, Kind::LinkRefused},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfUseLink(p, nullptr); }, Kind::UseLink},
        {[](engine::Node* p) { QYAlertUtil::makeAlertOfRemoveFriend(p, nullptr); },
         Kind::RemoveFriend},
    };
    for (const Language language : {Language::Chinese, Language::English}) {
        // Set before the alerts are made, so that each is built in the language its text is
        // compared with.
        gametext::setLanguage(language);
        for (const Case& c : cases) {
            // The last digit of the trace is the language and the digits before it the kind: kind
            // 3 with language 1 reads 31.
            SCOPED_TRACE(static_cast<int>(c.kind) * 10 + static_cast<int>(language));
            c.make(scene);
            const QYAlertUtil::Shown shown = QYAlertUtil::frontAlert(scene);
            ASSERT_TRUE(shown);
            ASSERT_NE(shown.message, nullptr);
            EXPECT_EQ(shown.message->getString(),
                      gametext::text(QYAlertUtil::messageOf(c.kind), language));
            const engine::TextStyle& style = shown.message->getTextStyle();
            EXPECT_TRUE(style.wrapWords);
            EXPECT_EQ(style.alignment, engine::TextAlignment::Center);
            // Within the area, centred in it.
            const engine::Size size = shown.message->getContentSize();
            const engine::Vec2 at = shown.message->getPosition();
            // The limits follow from the area: 541 - 117 = 424 wide and 290 - 125 = 165 high, with
            // its centre at (117 + 541) / 2 = 329 and (125 + 290) / 2 = 207.5.
            EXPECT_LE(size.width, 424.0f);
            EXPECT_LE(size.height, 165.0f);
            EXPECT_FLOAT_EQ(at.x, 329.0f);
            EXPECT_FLOAT_EQ(at.y, 207.5f);
            // Whole: the wrapped lines at the size shown fit the height.
            engine::TextStyle unbounded = style;
            // Measures the text again at the size really shown, with the width limit kept so that
            // it wraps alike and the height limit lifted. Text that had been cut would need more
            // height than the label has.
            unbounded.fontSize = shown.message->getShownFontSize();
            unbounded.maxSize.height = engine::kMaxTextSide;
            EXPECT_LE(engine::TextRasterizer::getInstance()
                          .measure(shown.message->getString(), unbounded)
                          .height,
                      size.height);
            // Shrinking to fit has a floor: no message may end up smaller than 14.
            EXPECT_GE(shown.message->getShownFontSize(), 14.0f);
            // Taken out directly, without the closing animation, so the next case finds only its
            // own alert.
            shown.node->removeFromParent();
        }
    }
    // The language is shared state that outlives the loop, so it is put back to Chinese.
    gametext::setLanguage(Language::Chinese);
    QYAlertUtil::makeAlertWithTitleName("images/qyalert_box_matchFail.png", scene, nullptr);
    EXPECT_EQ(QYAlertUtil::frontAlert(scene).message, nullptr);  // the picture's own words
    // Count serves as "no message" for the kind whose words are part of its picture.
    EXPECT_EQ(QYAlertUtil::messageOf(Kind::Titled), TextId::Count);
}

TEST_F(AlertTest, TheFrontAlertIsTheLastVisibleOne) {
    QYAlertUtil::makeAlertOfExitGame(scene, nullptr);
    QYAlertUtil::makeAlertOfDisconnect(scene, nullptr);
    QYAlertUtil::Shown front = QYAlertUtil::frontAlert(scene);
    EXPECT_EQ(front.kind, QYAlertUtil::Kind::Disconnect);
    // Hidden but still a child of the scene: the lookup has to skip it and fall back to the older
    // alert.
    front.node->setVisible(false);
    EXPECT_EQ(QYAlertUtil::frontAlert(scene).kind, QYAlertUtil::Kind::ExitGame);
}

TEST_F(AlertTest, OneButtonAlertsWithAndWithoutCallback) {
    QYAlertUtil::makeAlertOfDontHaveEnoughNubi(scene);
    advance(0.3);
    EXPECT_TRUE(renderer().isVisible("images/qyalert_box_nubiBuGou.png"));
    window().tap(centreOf("images/qyalert_btn_ok.png"));
    advance(0.4);
    EXPECT_EQ(alert(), nullptr);

    // A null callback must still let OK close the alert; 0.4 s is past the 0.35 s by which a
    // confirmed alert has run its callback.
    QYAlertUtil::makeAlertWithTitleName("images/qyalert_box_matchFail.png", scene, nullptr);
    advance(0.3);
    window().tap(centreOf("images/qyalert_btn_ok.png"));
    advance(0.4);
    EXPECT_EQ(alert(), nullptr);
}

TEST_F(AlertTest, BoxPopsInAndButtonsSitOnItsLowerPart) {
    QYAlertUtil::makeAlertOfMatchFail(scene, nullptr);
    // A single frame catches the box near the start of its growth: 560 x 0.1 is 56 wide, and the
    // limit of 200 leaves room for what that frame adds.
    frame();
    auto box = renderer().findVisible("images/qyalert_box_matchFail.png");
    ASSERT_TRUE(box);
    EXPECT_LT(box->bounds.size.width, 200.0f);  // starts at scale 0.1
    advance(0.3);
    // Looked up again, since the earlier result describes the box as it was drawn then.
    box = renderer().findVisible("images/qyalert_box_matchFail.png");
    auto ok = renderer().findVisible("images/qyalert_btn_ok.png");
    ASSERT_TRUE(box && ok);
    EXPECT_FLOAT_EQ(box->centre.x, 360.0f);
    EXPECT_FLOAT_EQ(box->centre.y, 620.0f);
    EXPECT_FLOAT_EQ(ok->centre.x, 360.0f);
    // Centre less half the height is the lower edge, y growing upwards. With the box's lower edge
    // at 620 - 190 = 430, the button's has to be at 460.
    EXPECT_FLOAT_EQ(ok->centre.y - ok->bounds.size.height / 2,
                    box->bounds.origin.y + 30.0f);  // lower edge 30 above the box's
    // The button must be drawn after the box, or the box would cover it.
    EXPECT_GT(ok->order, box->order);
}

using ToastTest = AlertTest;

TEST_F(ToastTest, PositionsAndLifetime) {
    // Position 1 is the bottom, its lower edge 50 above the screen's; position 2 below is the top,
    // its upper edge 50 under the screen's, at 1230.
    QYToastUtil::makeToast(scene, "images/qy_toast_nbBuGou.png", 1);
    advance(0.5);
    auto bottom = renderer().findVisible("images/qy_toast_nbBuGou.png");
    ASSERT_TRUE(bottom);
    EXPECT_FLOAT_EQ(bottom->bounds.origin.y, 50.0f);
    EXPECT_EQ(bottom->opacity, 255);

    QYToastUtil::makeToast(scene, "images/qy_toast_nbBuGou.png", 2);
    advance(0.5);
    // Both toasts share one picture, so they are told apart by drawing order: the later one comes
    // second.
    std::vector<engine::DrawnPicture> both;
    for (const auto& p : renderer().visiblePictures()) {
        if (p.texture == "images/qy_toast_nbBuGou.png") {
            both.push_back(p);
        }
    }
    ASSERT_EQ(both.size(), 2u);
    EXPECT_FLOAT_EQ(both[1].bounds.origin.y + both[1].bounds.size.height, 1280.0f - 50.0f);

    // The first toast is now 0.5 + 0.5 + 2.5 = 3.5 s old and gone, the second only 3.0 s; the next
    // half second ends that one too.
    advance(2.5);  // the first: 3.5 s in all
    EXPECT_EQ(renderer().countVisible("images/qy_toast_nbBuGou.png"), 1u);
    advance(0.5);
    EXPECT_EQ(renderer().countVisible("images/qy_toast_nbBuGou.png"), 0u);
    // The toasts must have left the scene, not merely faded out.
    EXPECT_EQ(scene->getChildrenCount(), 0u);
}

TEST_F(ToastTest, TwoToastsInQuickSuccessionOverlapExactly) {
    QYToastUtil::makeToast(scene, "images/qy_toast_nbBuGou.png");
    // One frame in between, so that the second toast is made while the first is already showing.
    frame();
    QYToastUtil::makeToast(scene, "images/qy_toast_nbBuGou.png");
    advance(0.6);
    std::vector<engine::DrawnPicture> both;
    for (const auto& p : renderer().visiblePictures()) {
        if (p.texture == "images/qy_toast_nbBuGou.png") {
            both.push_back(p);
        }
    }
    // The second toast neither replaces the first nor pushes it aside.
    ASSERT_EQ(both.size(), 2u);
    EXPECT_FLOAT_EQ(both[0].centre.x, 360.0f);
    EXPECT_FLOAT_EQ(both[0].centre.y, 640.0f);
    EXPECT_FLOAT_EQ(both[0].centre.x, both[1].centre.x);
    EXPECT_FLOAT_EQ(both[0].centre.y, both[1].centre.y);
    EXPECT_EQ(both[0].texture, both[1].texture);
}

TEST_F(ToastTest, MissingPictureShowsNothing) {
    // A picture that cannot be found must not leave an empty node behind.
    QYToastUtil::makeToastWithBottom(scene, "images/no_such_toast.png", 120.0f);
    EXPECT_EQ(scene->getChildrenCount(), 0u);
    // The same call with a real picture does show, which pins the failure above on the picture;
    // 120 is the height of the toast's lower edge.
    QYToastUtil::makeToastWithBottom(scene, "images/qy_toast_nbBuGou.png", 120.0f);
    advance(0.5);
    auto toast = renderer().findVisible("images/qy_toast_nbBuGou.png");
    ASSERT_TRUE(toast);
    EXPECT_FLOAT_EQ(toast->bounds.origin.y, 120.0f);
}

}  // namespace
