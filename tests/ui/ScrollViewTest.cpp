// Scroll and list views: dragging (on the view and on a child button),
// clamping, scrolling to a percentage over time with and without
// attenuation, clipping of touches, items pushed and removed, scroll bars.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "engine/ui/Button.h"
#include "engine/ui/ImageView.h"
#include "engine/ui/ListView.h"
#include "engine/ui/ScrollView.h"

namespace engine::test {
namespace {

class ScrollViewTest : public UiTest {
  protected:
    // A 300 × 100 horizontal strip at (0, 0) over a 900 × 100 container.
    ScrollView* strip() {
        ScrollView* v = ScrollView::create();
        v->setDirection(ScrollDirection::Horizontal);
        v->setContentSize(Size(300, 100));
        v->setInnerContainerSize(Size(900, 100));
        scene()->addChild(v);
        return v;
    }
    float x(ScrollView* v) { return v->getInnerContainerPosition().x; }
};

TEST_F(ScrollViewTest, ScrollsToAPercentageOverItsTime) {
    ScrollView* v = strip();
    EXPECT_EQ(x(v), 0.0f);
    v->scrollToPercentHorizontal(50, 0.5f, false);
    EXPECT_TRUE(v->isAutoScrolling());
    frames(15);  // half the time: half the way, at a constant speed
    EXPECT_NEAR(x(v), -150.0f, 1e-3);
    frames(14);
    EXPECT_NEAR(x(v), -290.0f, 1e-3);
    frame();
    EXPECT_NEAR(x(v), -300.0f, 1e-3);
    EXPECT_FALSE(v->isAutoScrolling());
    EXPECT_NEAR(v->getScrolledPercentHorizontal(), 50.0f, 1e-3);

    // Attenuated: fast start, slowing down (cubic ease-out), same end time.
    v->scrollToPercentHorizontal(100, 0.5f, true);
    frames(15);
    EXPECT_NEAR(x(v), -300.0f - 300.0f * (1.0f - 0.125f), 1e-2);
    frames(15);
    EXPECT_NEAR(x(v), -600.0f, 1e-3);

    v->scrollToPercentHorizontal(0, 0, false);  // no time: at once
    EXPECT_EQ(x(v), 0.0f);
    v->scrollToPercentHorizontal(250, 0, false);  // held in range
    EXPECT_EQ(x(v), -600.0f);
}

TEST_F(ScrollViewTest, DragMovesTheContainerWithinItsRange) {
    ScrollView* v = strip();
    window().drag(Vec2(250, 50), Vec2(150, 50));
    EXPECT_NEAR(x(v), -100.0f, 1e-3);
    EXPECT_EQ(v->getInnerContainerPosition().y, 0.0f);  // horizontal only
    window().drag(Vec2(290, 50), Vec2(10, 60));
    window().drag(Vec2(290, 50), Vec2(10, 60));
    window().drag(Vec2(290, 50), Vec2(10, 60));
    EXPECT_NEAR(x(v), -600.0f, 1e-3);
    window().drag(Vec2(10, 50), Vec2(290, 50));
    EXPECT_NEAR(x(v), -320.0f, 1e-3);
    window().drag(Vec2(500, 50), Vec2(700, 50));  // outside the view: nothing
    EXPECT_NEAR(x(v), -320.0f, 1e-3);
}

TEST_F(ScrollViewTest, BounceOvershootsAndSpringsBack) {
    ScrollView* v = strip();
    v->setBounceEnabled(true);
    window().touchDown(Vec2(100, 50));
    window().touchMove(Vec2(200, 50));
    EXPECT_NEAR(x(v), 50.0f, 1e-3);  // half the finger's travel past the end
    window().touchUp(Vec2(200, 50));
    frames(30);
    EXPECT_NEAR(x(v), 0.0f, 1e-3);
}

TEST_F(ScrollViewTest, FastReleaseGlidesOn) {
    ScrollView* v = strip();
    window().touchDown(Vec2(250, 50));
    frame();
    window().touchMove(Vec2(230, 50));
    frame();
    window().touchMove(Vec2(210, 50));  // 20 units a frame: 1200 a second
    window().touchUp(Vec2(210, 50));
    EXPECT_NEAR(x(v), -40.0f, 1e-3);
    frames(60);
    EXPECT_LT(x(v), -200.0f);
    EXPECT_GE(x(v), -600.0f);
}

TEST_F(ScrollViewTest, DragStartingOnAChildButtonScrollsAndCancelsTheClick) {
    ScrollView* v = strip();
    Button* b = Button::create("images/btn_normal.png");
    b->setPosition(150, 50);
    v->addChild(b);
    EXPECT_EQ(b->getParent(), v->getInnerContainer());
    EXPECT_EQ(v->getChildByName("none"), nullptr);
    b->setName("btn");
    EXPECT_EQ(v->getChildByName("btn"), b);
    int clicks = 0;
    b->addClickEventListener([&](Widget*) { ++clicks; });

    window().tap(Vec2(150, 50));
    EXPECT_EQ(clicks, 1);

    // A small wobble stays a click.
    window().drag(Vec2(150, 50), Vec2(155, 50));
    EXPECT_EQ(clicks, 2);
    EXPECT_EQ(x(v), 0.0f);

    window().drag(Vec2(150, 50), Vec2(110, 50));
    EXPECT_EQ(clicks, 2);
    EXPECT_NEAR(x(v), -40.0f, 1e-3);
    EXPECT_FALSE(b->isHighlighted());
}

TEST_F(ScrollViewTest, ChildrenOutsideTheViewAreClippedForTouches) {
    ScrollView* v = strip();
    Button* b = Button::create("images/btn_normal.png");
    b->setPosition(400, 50);  // x 350–450 in the container: beyond the view's 300
    v->addChild(b);
    int clicks = 0;
    b->addClickEventListener([&](Widget*) { ++clicks; });
    window().tap(Vec2(420, 50));
    EXPECT_EQ(clicks, 0);
    v->jumpToPercentHorizontal(50);  // container at -300: the button is at 50–150
    window().tap(Vec2(100, 50));
    EXPECT_EQ(clicks, 1);
}

TEST_F(ScrollViewTest, ContentIsDrawnInsideAClippingLevel) {
    ScrollView* v = strip();
    ImageView* pic = ImageView::create("images/pic_60x30.png");
    pic->setPosition(30, 50);
    v->addChild(pic);
    auto p = drawn(pic);
    ASSERT_TRUE(p.has_value());
    EXPECT_EQ(p->clipDepth, 1);
    v->setClippingEnabled(false);
    EXPECT_EQ(drawn(pic)->clipDepth, 0);
}

class ListViewTest : public UiTest {
  protected:
    // A 200 × 120 list at (100, 100) with items 200 × 50, 10 apart.
    void SetUp() override {
        UiTest::SetUp();
        list = ListView::create();
        list->setContentSize(Size(200, 120));
        list->setPosition(100, 100);
        list->setItemsMargin(10);
        scene()->addChild(list);
    }
    ImageView* item() { return ImageView::create("images/item_200x50.png"); }
    float worldY(Node* n) { return n->convertToWorldSpace(Vec2(0, 0)).y; }

    ListView* list = nullptr;
};

TEST_F(ListViewTest, ItemsStackFromTheTop) {
    ImageView* a = item();
    ImageView* b = item();
    ImageView* c = item();
    list->pushBackCustomItem(a);
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 120));
    EXPECT_FLOAT_EQ(worldY(a), 100 + 120 - 50);  // bottom edge of the first item
    list->pushBackCustomItem(b);
    list->pushBackCustomItem(c);
    EXPECT_EQ(list->getItemCount(), 3u);
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 170));
    EXPECT_FLOAT_EQ(worldY(a), 170.0f);  // still at the top
    EXPECT_FLOAT_EQ(worldY(b), 110.0f);
    EXPECT_FLOAT_EQ(worldY(c), 50.0f);  // below the view: scrolled out
    EXPECT_EQ(list->getItem(1), b);
    EXPECT_EQ(list->getIndex(c), 2u);
    EXPECT_EQ(list->getItem(3), nullptr);

    RefPtr<Widget> held(c);
    list->removeLastItem();
    EXPECT_EQ(c->getParent(), nullptr);
    EXPECT_EQ(list->getItemCount(), 2u);
    EXPECT_EQ(list->getInnerContainerSize(), Size(200, 120));
    EXPECT_FLOAT_EQ(worldY(a), 170.0f);

    list->removeAllItems();
    EXPECT_EQ(list->getItemCount(), 0u);
    list->removeLastItem();  // on an empty list: nothing
    EXPECT_EQ(list->getInnerContainer()->getChildrenCount(), 0u);
}

TEST_F(ListViewTest, DragScrollsVerticallyWithinTheItems) {
    ImageView* a = item();
    list->pushBackCustomItem(a);
    list->pushBackCustomItem(item());
    list->pushBackCustomItem(item());
    window().drag(Vec2(200, 150), Vec2(210, 180));  // up by 30: shows more below
    EXPECT_NEAR(worldY(a), 200.0f, 1e-3);
    EXPECT_NEAR(list->getScrolledPercentVertical(), 60.0f, 1e-3);
    window().drag(Vec2(200, 110), Vec2(200, 210));
    EXPECT_NEAR(worldY(a), 220.0f, 1e-3);  // the bottom: held there
    list->scrollToTop(0.3f, false);
    frames(18);
    EXPECT_NEAR(worldY(a), 170.0f, 1e-3);
}

TEST_F(ListViewTest, ScrollBarIsDrawnWithItsOpacityOnlyWhenTheItemsOverflow) {
    list->pushBackCustomItem(item());
    auto bars = [&] {
        frame();
        int n = 0;
        for (const DrawnPicture& p : renderer().visiblePictures()) {
            n += p.node == list && p.textureObject == nullptr ? 1 : 0;
        }
        return n;
    };
    EXPECT_EQ(bars(), 0);  // one item: nothing to scroll
    list->pushBackCustomItem(item());
    list->pushBackCustomItem(item());
    EXPECT_EQ(bars(), 1);
    list->setScrollBarOpacity(0);
    EXPECT_EQ(bars(), 0);
}

TEST_F(ListViewTest, RefusesAnItemThatHasAParent) {
    ImageView* a = item();
    scene()->addChild(a);
    list->pushBackCustomItem(a);
    list->pushBackCustomItem(nullptr);
    EXPECT_EQ(list->getItemCount(), 0u);
}

TEST_F(ListViewTest, AnItemRemovedFromOutsideLeavesTheList) {
    ImageView* a = item();
    ImageView* b = item();
    list->pushBackCustomItem(a);
    list->pushBackCustomItem(b);
    a->removeFromParent();  // not through the list; nothing else holds it
    frame();                // the pool drains
    EXPECT_EQ(list->getItemCount(), 1u);
    EXPECT_EQ(list->getItem(0), b);
    list->setItemsMargin(20);  // lays out again over what is left
    EXPECT_NEAR(worldY(b), 100 + 120 - 50, 1e-3);
}

}  // namespace
}  // namespace engine::test
