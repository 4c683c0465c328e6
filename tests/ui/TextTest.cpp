// Text labels: measurement with the fixed metrics, style changes, text
// areas and alignment.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/ui/Text.h"

namespace engine::test {
namespace {

class TextTest : public UiTest {};

struct MeasureCase {
    const char* text;
    float size;
    Size expected;
};

class TextMeasureTest : public TextTest, public ::testing::WithParamInterface<MeasureCase> {};

// Latin and other code points below U+0800 are half the size wide, the rest
// (Chinese) the full size; a line is 1.25 × size high.
TEST_P(TextMeasureTest, MeasuresWithTheFixedMetrics) {
    const MeasureCase& c = GetParam();
    Text* t = Text::create(c.text, "", c.size);
    EXPECT_EQ(t->getContentSize(), c.expected) << c.text;
}

INSTANTIATE_TEST_SUITE_P(Strings, TextMeasureTest,
                         ::testing::Values(MeasureCase{"Lv.12", 20, {50, 25}},
                                           MeasureCase{"玩家", 28, {56, 35}},
                                           MeasureCase{"128 人正在玩", 24, {4 * 12 + 4 * 24, 30}},
                                           MeasureCase{"ab\nabcd", 10, {20, 25}},
                                           MeasureCase{"", 24, {0, 0}}));

TEST_F(TextTest, EveryStyleChangeUpdatesTheSizeAtOnce) {
    Text* t = Text::create("+0", "", 28);
    EXPECT_EQ(t->getContentSize(), Size(28, 35));
    t->setString("+120");
    EXPECT_EQ(t->getContentSize(), Size(56, 35));
    t->setFontSize(20);
    EXPECT_EQ(t->getContentSize(), Size(40, 25));
    t->enableShadow(Color4B{120, 52, 200, 255}, Vec2(1, 1), 0);
    EXPECT_TRUE(t->isShadowEnabled());
    EXPECT_EQ(t->getContentSize(), Size(41, 26));
    EXPECT_EQ(t->getTextStyle().shadowColor, (Color4B{120, 52, 200, 255}));
    t->disableShadow();
    EXPECT_EQ(t->getContentSize(), Size(40, 25));
    t->setTextColor(Color4B{103, 80, 24, 255});
    EXPECT_EQ(t->getTextColor(), (Color4B{103, 80, 24, 255}));
    EXPECT_EQ(t->getTextStyle().fallbackFontFile, kDefaultFallbackFontFile);
}

TEST_F(TextTest, TextAreaAlignsThePictureAtItsTop) {
    Text* t = Text::create("abcd", "", 20);  // 40 × 25
    t->setAnchorPoint(Vec2(0, 0));
    t->setPosition(100, 100);
    t->setTextAreaSize(Size(200, 60));
    scene()->addChild(t);
    EXPECT_EQ(t->getContentSize(), Size(200, 60));
    EXPECT_EQ(drawn(t)->bounds, Rect(100, 135, 40, 25));
    t->setTextHorizontalAlignment(TextAlignment::Center);
    EXPECT_EQ(drawn(t)->bounds, Rect(180, 135, 40, 25));
    t->setTextHorizontalAlignment(TextAlignment::Right);
    EXPECT_EQ(drawn(t)->bounds, Rect(260, 135, 40, 25));
    t->setString("");
    EXPECT_FALSE(drawn(t).has_value());
}

}  // namespace
}  // namespace engine::test

namespace engine::test {
namespace {

// A text of any length makes a picture no larger than the label's text area,
// or without one the design area: a megabyte name is a 720-unit line.
TEST_F(TextTest, APictureNeverExceedsTheAreaOrTheDesignSize) {
    Director::getInstance().setDesignResolutionSize(720, 1280, ResolutionPolicy::ShowAll);
    std::string megabyte;
    while (megabyte.size() < (1u << 20)) {
        megabyte += "\xe5\x90\x8d";  // 名
    }
    std::string manyLines;
    for (int i = 0; i < 20000; ++i) {
        manyLines += "a\n";
    }
    struct Case {
        const char* what;
        std::string text;
        Size area;
        Size picture;  // the texture's size
    };
    const std::vector<Case> cases = {
        {"short, no area", "abcd", Size(), Size(40, 25)},
        {"a megabyte, no area", megabyte, Size(), Size(720, 25)},
        {"a megabyte in an area", megabyte, Size(200, 60), Size(200, 25)},
        {"twenty thousand lines, no area", manyLines, Size(), Size(10, 1280)},
        {"twenty thousand lines in an area", manyLines, Size(100, 40), Size(10, 40)},
        {"exactly the area's width", std::string(20, 'a'), Size(200, 60), Size(200, 25)},
    };
    for (const Case& c : cases) {
        Text* t = Text::create(c.text, "", 20);
        t->setTextAreaSize(c.area);
        ASSERT_NE(t->getTexture(), nullptr) << c.what;
        Size picture(static_cast<float>(t->getTexture()->getPixelsWide()),
                     static_cast<float>(t->getTexture()->getPixelsHigh()));
        EXPECT_EQ(picture, c.picture) << c.what;
        std::printf("%s (%zu bytes): %g x %g\n", c.what, c.text.size(), picture.width,
                    picture.height);
    }
}

}  // namespace
}  // namespace engine::test
