// Text labels: measurement with the fixed metrics, style changes, text
// areas and alignment; pictures made only when a label is first drawn, at
// that frame's density.
#include <gtest/gtest.h>

#include <cstdio>
#include <string>
#include <vector>

#include "UiTestSupport.h"
#include "engine/scene/Layer.h"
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

// The fixed metrics, counting the pictures made and the density of each.
class CountingRasterizer final : public TextRasterizer {
  public:
    bool rasterize(const std::string& text, const TextStyle& style, Image& out) override {
        return metrics_.rasterize(text, style, out);
    }
    Texture* getTexture(const std::string& text, const TextStyle& style) override {
        scales.push_back(style.rasterScale);
        return metrics_.getTexture(text, style);
    }
    Size measure(const std::string& text, const TextStyle& style) override {
        return metrics_.measure(text, style);
    }
    void clearCache() override {}
    std::vector<float> scales;  // one per picture made

  private:
    FixedMetricsTextRasterizer metrics_;
};

class LazyTextTest : public TextTest {
  protected:
    void SetUp() override {
        TextTest::SetUp();
        auto counting = std::make_unique<CountingRasterizer>();
        rasterizer_ = counting.get();
        TextRasterizer::setInstance(std::move(counting));
    }
    void TearDown() override {
        TextRasterizer::setInstance(nullptr);
        TextTest::TearDown();
    }
    CountingRasterizer* rasterizer_ = nullptr;
};

TEST_F(LazyTextTest, ALabelNeverShownIsNeverRasterised) {
    Layer* hiddenLayer = Layer::create();
    hiddenLayer->setVisible(false);
    Text* label = Text::create("玩家 Lv.12", "", 24);
    hiddenLayer->addChild(label);
    scene()->addChild(hiddenLayer);
    label->setString("对手 Lv.13");
    label->setFontSize(28);
    EXPECT_EQ(label->getContentSize(), Size(2 * 28 + 6 * 14, 35)) << "measured at once";
    frames(10);
    EXPECT_TRUE(rasterizer_->scales.empty());
    // Shown: one picture, of the text and style it has then.
    hiddenLayer->setVisible(true);
    frames(3);
    ASSERT_EQ(rasterizer_->scales.size(), 1u);
    ASSERT_NE(label->getTexture(), nullptr);
    EXPECT_EQ(label->getTexture()->getContentSize(), label->getContentSize());
    EXPECT_EQ(rasterizer_->scales.size(), 1u);
}

TEST_F(LazyTextTest, ALabelFirstDrawnAtDensityTwoIsRasterisedOnceThere) {
    Director& director = Director::getInstance();
    director.setFrameSize(Size(1440, 2560));  // twice the design: a high-density screen
    Text* label = Text::create("128 人正在玩", "", 24);
    scene()->addChild(label);
    const Size size = label->getContentSize();
    frames(5);
    ASSERT_EQ(rasterizer_->scales.size(), 1u);
    EXPECT_EQ(rasterizer_->scales[0], 2.0f);
    EXPECT_EQ(label->getContentSize(), size) << "the size is in design units at any density";
    // Back on a plain screen: made again, once, at that density.
    director.setFrameSize(Size(720, 1280));
    frames(5);
    ASSERT_EQ(rasterizer_->scales.size(), 2u);
    EXPECT_EQ(rasterizer_->scales[1], 1.0f);
    // A new text: measured at once, rasterised at the next draw only.
    label->setString("129 人正在玩");
    EXPECT_EQ(rasterizer_->scales.size(), 2u);
    frame();
    EXPECT_EQ(rasterizer_->scales.size(), 3u);
}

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

namespace engine::test {
namespace {

std::string repeated(const char* piece, int times) {
    std::string out;
    for (int i = 0; i < times; ++i) {
        out += piece;
    }
    return out;
}

// Wrapped words in a 200 × 100 area at size 20 (fixed metrics: a Latin
// letter 10 wide, a Chinese character 20, a line 25 high, so four lines):
// the font keeps its size while the wrapped lines fit, shrinks to the
// largest whole size at which they do, and never below half its size.
TEST_F(TextTest, WrappedWordsShrinkOnlyWhenTheirLinesDoNotFitTheArea) {
    struct Case {
        const char* what;
        std::string text;
        bool wrapWords;
        float shown;   // the size drawn
        Size picture;  // the texture's size
    };
    const std::vector<Case> cases = {
        {"short", "abcd", true, 20, Size(40, 25)},
        {"English on two lines", "The connection to the server was lost", true, 20, Size(190, 50)},
        {"forty Chinese characters: four full lines", repeated("名", 40), true, 20, Size(200, 100)},
        // 5 lines at 17..19; at 16, 12 a line: 5 lines of 20 = 100.
        {"fifty Chinese characters shrink to 16", repeated("名", 50), true, 16, Size(192, 100)},
        {"far too long: half the size, then cut", repeated("名", 2000), true, 10, Size(200, 100)},
        {"no wrapping asked: one line, cut at the width", repeated("名", 50), false, 20,
         Size(200, 25)},
    };
    for (const Case& c : cases) {
        Text* t = Text::create(c.text, "", 20);
        TextStyle style = t->getTextStyle();
        style.wrapWords = c.wrapWords;
        t->setTextStyle(style);
        t->setTextAreaSize(Size(200, 100));
        EXPECT_EQ(t->getContentSize(), Size(200, 100)) << c.what;
        EXPECT_EQ(t->getFontSize(), 20.0f) << c.what;
        EXPECT_EQ(t->getShownFontSize(), c.shown) << c.what;
        ASSERT_NE(t->getTexture(), nullptr) << c.what;
        EXPECT_EQ(Size(static_cast<float>(t->getTexture()->getPixelsWide()),
                       static_cast<float>(t->getTexture()->getPixelsHigh())),
                  c.picture)
            << c.what;
    }
}

}  // namespace
}  // namespace engine::test
