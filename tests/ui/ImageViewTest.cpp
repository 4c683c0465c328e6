// Image views: local pictures and cached textures, content-size
// adaptation, touch enabled (swallowing) or not.
#include <gtest/gtest.h>

#include "UiTestSupport.h"
#include "engine/image/Image.h"
#include "engine/input/TouchListener.h"
#include "engine/ui/ImageView.h"

namespace engine::test {
namespace {

class ImageViewTest : public UiTest {};

TEST_F(ImageViewTest, SizeFollowsThePictureUntilAdaptationIsOff) {
    ImageView* v = ImageView::create("images/pic_60x30.png");
    v->setPosition(100, 100);
    scene()->addChild(v);
    EXPECT_EQ(v->getContentSize(), Size(60, 30));
    // The anchor is the centre: 100 - 60/2 = 70 and 100 - 30/2 = 85 give the lower left corner.
    EXPECT_EQ(drawn(v)->bounds, Rect(70, 85, 60, 30));

    v->loadTexture("images/item_200x50.png");
    EXPECT_EQ(v->getContentSize(), Size(200, 50));

    // Off: the size stays and every picture is stretched to it.
    v->ignoreContentAdaptWithSize(false);
    v->setContentSize(Size(80, 80));
    v->loadTexture("images/pic_60x30.png");
    EXPECT_EQ(v->getContentSize(), Size(80, 80));
    auto pic = drawn(v);
    EXPECT_EQ(pic->texture, "images/pic_60x30.png");
    // Centred on (100, 100), an 80 × 80 view starts at 100 - 40 = 60 on both axes. The texture
    // rectangle stays the full 60 × 30, so the picture is stretched, not cropped.
    EXPECT_EQ(pic->bounds, Rect(60, 60, 80, 80));
    EXPECT_EQ(pic->textureRect, Rect(0, 0, 60, 30));

    // Turning adaptation back on takes the size of the current picture at once, without another
    // load.
    v->ignoreContentAdaptWithSize(true);
    EXPECT_EQ(v->getContentSize(), Size(60, 30));
}

TEST_F(ImageViewTest, ShowsATextureFromTheCacheByKey) {
    ImageView* v = ImageView::create("images/pic_60x30.png");
    // Switched off right after creation, this freezes the view at the first picture's 60 × 30.
    v->ignoreContentAdaptWithSize(false);
    scene()->addChild(v);
    const std::string url = "http://example.invalid/head.png";
    // The address is used as a cache key. Until a texture is stored under it the call returns
    // false and the old picture stays.
    EXPECT_FALSE(v->loadTextureFromCache(url));
    EXPECT_EQ(drawn(v)->texture, "images/pic_60x30.png");  // unchanged

    Image image;
    // 4 × 4 pixels of four bytes each make the 64 bytes.
    ASSERT_TRUE(image.initWithRgba(4, 4, std::vector<std::uint8_t>(64, 255)));
    ASSERT_NE(TextureCache::getInstance().addImage(image, url), nullptr);
    EXPECT_TRUE(v->loadTextureFromCache(url));
    auto pic = drawn(v);
    EXPECT_EQ(pic->texture, url);
    EXPECT_EQ(pic->bounds.size, Size(60, 30));  // stretched to the default picture's size
}

TEST_F(ImageViewTest, MissingPictureGivesAnEmptyViewThatDrawsNothing) {
    ImageView* v = ImageView::create("images/none.png");
    ASSERT_NE(v, nullptr);
    scene()->addChild(v);
    // A failed load is reported by the return value, and the view can stay in the scene without
    // drawing.
    EXPECT_FALSE(v->loadTexture("images/none.png"));
    EXPECT_FALSE(drawn(v).has_value());
}

TEST_F(ImageViewTest, TouchEnabledViewSwallowsTouchesInsideOnly) {
    int behind = 0;
    Node* back = Node::create();
    // This node has no size, yet its listener gets touches anywhere: its place in the scene sets
    // the order of delivery, not an area.
    scene()->addChild(back, -1);
    TouchListener* l = TouchListener::create();
    l->onTouchBegan = [&](const Touch&) {
        ++behind;
        return true;
    };
    Director::getInstance().getTouchDispatcher().addListenerWithSceneGraphPriority(l, back);

    ImageView* v = ImageView::create("images/item_200x50.png");
    v->setPosition(360, 640);
    scene()->addChild(v);
    window().tap(Vec2(360, 640));
    EXPECT_EQ(behind, 1);  // touch off by default: the view is transparent to touches

    v->setTouchEnabled(true);
    window().tap(Vec2(360, 640));
    EXPECT_EQ(behind, 1);
    window().tap(Vec2(360, 700));  // outside the view
    EXPECT_EQ(behind, 2);

    // Switching touch off again lets the same tap through, so the count goes from 2 to 3.
    v->setTouchEnabled(false);
    window().tap(Vec2(360, 640));
    EXPECT_EQ(behind, 3);
}

}  // namespace
}  // namespace engine::test
