// Buttons and the widget base: hit tests under transforms, press and
// release inside / outside, disabled, swallowing, hidden ancestors.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/input/TouchListener.h"
#include "engine/ui/Button.h"

namespace engine::test {
namespace {

// The tests compare these paths with the name of the drawn texture, so each constant is both the
// file to load and the expected result.
constexpr const char* kNormal = "images/btn_normal.png";  // 100 × 40
constexpr const char* kPressed = "images/btn_pressed.png";
constexpr const char* kDisabled = "images/btn_disabled.png";

// Counts clicks on the buttons and, separately, touches that got past them, so a test can tell a
// swallowed touch from one that was let through.
class ButtonTest : public UiTest {
  protected:
    // A full-screen node behind everything that records the touches it gets.
    void SetUp() override {
        UiTest::SetUp();
        behind = Node::create();
        behind->setContentSize(Size(720, 1280));
        scene()->addChild(behind, -10);
        TouchListener* l = TouchListener::create();
        l->onTouchBegan = [this](const Touch&) {
            ++behindTouches;
            // Claims the touch without looking at its position, so whatever reaches this node is
            // counted, wherever it lands.
            return true;
        };
        Director::getInstance().getTouchDispatcher().addListenerWithSceneGraphPriority(l, behind);
    }

    Button* addButton(Node* parent, Vec2 position) {
        Button* b = Button::create(kNormal, kPressed, kDisabled);
        b->setPosition(position);
        // A button keeps one click listener: a test that adds its own replaces this counter and
        // has to raise clicks itself if it needs the number.
        b->addClickEventListener([this](Widget*) { ++clicks; });
        parent->addChild(b);
        return b;
    }

    Node* behind = nullptr;
    int behindTouches = 0;
    int clicks = 0;
};

TEST_F(ButtonTest, ClickOnlyWhenPressedAndReleasedInside) {
    Button* b = addButton(scene(), Vec2(360, 640));  // box x 310–410, y 620–660
    EXPECT_EQ(b->getContentSize(), Size(100, 40));

    window().tap(Vec2(360, 640));
    EXPECT_EQ(clicks, 1);

    // The press at (320, 625) is inside the box, and x 500 is past its right edge at 410. Where
    // the finger is at release decides the click, not where it has been in between.
    window().touchDown(Vec2(320, 625));
    window().touchMove(Vec2(500, 640));  // slides off: released outside
    window().touchUp(Vec2(500, 640));
    EXPECT_EQ(clicks, 1);

    window().touchDown(Vec2(320, 625));
    window().touchMove(Vec2(500, 640));
    window().touchMove(Vec2(400, 650));  // and back on
    window().touchUp(Vec2(400, 650));
    EXPECT_EQ(clicks, 2);

    window().tap(Vec2(300, 640));  // outside: not claimed, goes on behind
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(behindTouches, 1);  // the claimed touches were swallowed
}

TEST_F(ButtonTest, ShowsPressedPictureWhileDownAndDisabledPictureWhenDisabled) {
    Button* b = addButton(scene(), Vec2(360, 640));
    // drawn() steps a frame before it looks, so each check sees the picture that follows the
    // latest change of state.
    EXPECT_EQ(drawn(b)->texture, kNormal);
    window().touchDown(Vec2(360, 640));
    EXPECT_TRUE(b->isHighlighted());
    EXPECT_EQ(drawn(b)->texture, kPressed);
    window().touchMove(Vec2(600, 640));
    // Sliding off brings back the normal picture while the finger is still down, before any
    // release.
    EXPECT_EQ(drawn(b)->texture, kNormal);
    window().touchUp(Vec2(600, 640));

    b->setEnabled(false);
    EXPECT_EQ(drawn(b)->texture, kDisabled);
    window().tap(Vec2(360, 640));
    EXPECT_EQ(clicks, 0);
    // The single touch comes from the tap on the disabled button. The earlier press was released
    // outside, but it belonged to the button from its start and never reached the node behind.
    EXPECT_EQ(behindTouches, 1);  // a disabled button claims nothing

    // A button without its own disabled picture shows the normal one.
    b->loadTextureDisabled("");
    EXPECT_EQ(drawn(b)->texture, kNormal);
    b->setEnabled(true);
    window().tap(Vec2(360, 640));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, DisablingDuringThePressCancelsTheClick) {
    Button* b = addButton(scene(), Vec2(360, 640));
    window().touchDown(Vec2(360, 640));
    b->setEnabled(false);
    // The release is inside the box, so only the disabling can hold the click back.
    window().touchUp(Vec2(360, 640));
    EXPECT_EQ(clicks, 0);
}

// One row of the hit-test table: the transforms in degrees and scale factors, a point in scene
// coordinates and whether it should hit. The text names the row when it fails.
struct HitCase {
    const char* what;
    float parentScale;
    float parentRotation;
    float buttonRotation;
    Vec2 point;
    bool hit;
};

// Adds the table row to the button fixture. Each row runs on a fresh fixture, so clicks starts at
// 0.
class ButtonHitTest : public ButtonTest, public ::testing::WithParamInterface<HitCase> {};

// The button (100 × 40, anchor centre) sits at (0, 0) of a parent at (300, 300).
TEST_P(ButtonHitTest, HitTestsTheTransformedBox) {
    const HitCase& c = GetParam();
    Node* parent = Node::create();
    parent->setPosition(300, 300);
    parent->setScale(c.parentScale);
    parent->setRotation(c.parentRotation);
    scene()->addChild(parent);
    // At the parent's origin the button turns and grows around (300, 300). Untransformed, its box
    // is x 250–350, y 280–320; with the parent at scale 2 and 90° it is x 260–340, y 200–400, so
    // (300, 395) hits.
    Button* b = addButton(parent, Vec2(0, 0));
    b->setRotation(c.buttonRotation);
    EXPECT_EQ(b->hitTest(c.point), c.hit) << c.what;
    // The same point goes through the real touch path as well, so the direct hit test and the
    // dispatched touch have to agree.
    window().tap(c.point);
    EXPECT_EQ(clicks, c.hit ? 1 : 0) << c.what;
}

INSTANTIATE_TEST_SUITE_P(
    Transforms, ButtonHitTest,
    ::testing::Values(HitCase{"plain centre", 1, 0, 0, {300, 300}, true},
                      HitCase{"plain right edge inside", 1, 0, 0, {349, 300}, true},
                      HitCase{"plain beyond the right edge", 1, 0, 0, {351, 300}, false},
                      HitCase{"plain above the box", 1, 0, 0, {300, 321}, false},
                      // scaled ×2: x 200–400, y 260–340
                      HitCase{"scaled, far right inside", 2, 0, 0, {395, 335}, true},
                      HitCase{"scaled, above", 2, 0, 0, {300, 345}, false},
                      // rotated 90°: 40 wide, 100 high
                      HitCase{"rotated, high up inside", 1, 0, 90, {300, 345}, true},
                      HitCase{"rotated, far right outside", 1, 0, 90, {340, 300}, false},
                      HitCase{"parent rotated, high up inside", 1, 90, 0, {300, 345}, true},
                      HitCase{"parent rotated and scaled", 2, 90, 0, {300, 395}, true},
                      HitCase{"parent rotated, right outside", 1, 90, 0, {330, 300}, false}));

// The hidden node is first two levels above the button, then the button itself, so the check has
// to climb the whole parent chain. Each refused tap goes on to the node behind, which takes its
// count to 1 and then 2.
TEST_F(ButtonTest, HiddenButtonOrHiddenAncestorGetsNoTouch) {
    Node* grand = Node::create();
    Node* parent = Node::create();
    scene()->addChild(grand);
    grand->addChild(parent);
    Button* b = addButton(parent, Vec2(360, 640));

    grand->setVisible(false);
    window().tap(Vec2(360, 640));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(behindTouches, 1);

    grand->setVisible(true);
    b->setVisible(false);
    window().tap(Vec2(360, 640));
    EXPECT_EQ(clicks, 0);
    EXPECT_EQ(behindTouches, 2);

    b->setVisible(true);
    window().tap(Vec2(360, 640));
    EXPECT_EQ(clicks, 1);
    EXPECT_EQ(behindTouches, 2);
}

// The button has already claimed the touch when it is hidden, so visibility must matter after the
// press as well.
TEST_F(ButtonTest, HidingTheButtonWhileDownGivesNoClick) {
    Button* b = addButton(scene(), Vec2(360, 640));
    window().touchDown(Vec2(360, 640));
    b->setVisible(false);
    window().touchUp(Vec2(360, 640));
    EXPECT_EQ(clicks, 0);
}

TEST_F(ButtonTest, FrontButtonWinsAndNonSwallowingLetsTheTouchOn) {
    Button* back = addButton(scene(), Vec2(360, 640));
    Button* front = addButton(scene(), Vec2(380, 640));
    front->setLocalZOrder(1);
    std::vector<std::string> order;
    back->addClickEventListener([&](Widget*) { order.push_back("back"); });
    front->addClickEventListener([&](Widget*) { order.push_back("front"); });
    // The boxes span x 310–410 and 330–430, so x 370 lies in both and only the z-order decides
    // which button is asked first.
    window().tap(Vec2(370, 640));
    EXPECT_EQ(order, std::vector<std::string>{"front"});

    front->setSwallowTouches(false);
    window().tap(Vec2(370, 640));
    // The list still holds the first tap's entry; the second tap adds front and then back.
    EXPECT_EQ(order, (std::vector<std::string>{"front", "front", "back"}));
}

TEST_F(ButtonTest, TouchEventsReportEveryPhase) {
    Button* b = addButton(scene(), Vec2(360, 640));
    std::vector<TouchEventType> events;
    b->addTouchEventListener([&](Widget*, TouchEventType t) { events.push_back(t); });
    // Two steps give two Moved events. The drag ends at x 700, outside the box, so the last phase
    // is Canceled rather than Ended.
    window().drag(Vec2(360, 640), Vec2(700, 640), 2);
    EXPECT_EQ(events,
              (std::vector<TouchEventType>{TouchEventType::Began, TouchEventType::Moved,
                                           TouchEventType::Moved, TouchEventType::Canceled}));
}

TEST_F(ButtonTest, ClickHandlerMayRemoveTheButton) {
    Button* b = addButton(scene(), Vec2(360, 640));
    b->addClickEventListener([&](Widget* sender) {
        ++clicks;
        // The scene's hold on the button ends inside the button's own callback, so the widget has
        // to survive until its touch handling returns.
        sender->removeFromParent();
    });
    window().tap(Vec2(360, 640));
    // A frame lets the pool drain before the second tap, which must find no trace of the button.
    frame();
    EXPECT_EQ(clicks, 1);
    window().tap(Vec2(360, 640));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ButtonTest, CallbacksMayReplaceThemselves) {
    // Each callback installs another while it runs and then reads its own
    // captures, which must still be alive.
    Button* b = addButton(scene(), Vec2(360, 640));
    const std::string tag = "a capture long enough to keep the closure on the heap";
    std::vector<std::string> seen;
    b->addTouchEventListener([tag, &seen](Widget* sender, TouchEventType) {
        static_cast<Button*>(sender)->addTouchEventListener(nullptr);
        seen.push_back(tag + ":touch");
    });
    b->addClickEventListener([tag, &seen](Widget* sender) {
        static_cast<Button*>(sender)->addClickEventListener(nullptr);
        seen.push_back(tag + ":click");
    });
    window().tap(Vec2(360, 640));
    window().tap(Vec2(360, 640));
    // The touch listener clears itself on the first phase, so the release adds no second touch
    // entry. The click listener still runs once on that release, and the second tap finds neither.
    EXPECT_EQ(seen, (std::vector<std::string>{tag + ":touch", tag + ":click"}));
}

// A missing file still yields a usable widget, with zero size and no texture, rather than null.
TEST_F(ButtonTest, MissingPictureLeavesAnEmptyButton) {
    Button* b = Button::create("images/none.png");
    ASSERT_NE(b, nullptr);
    EXPECT_EQ(b->getContentSize(), Size(0, 0));
    EXPECT_EQ(b->getCurrentTexture(), nullptr);
}

}  // namespace
}  // namespace engine::test
