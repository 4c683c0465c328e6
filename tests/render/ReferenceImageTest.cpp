// The GL renderer against reference pictures, plus pixel probes that say
// what each picture must show whatever the reference holds.

#include <cmath>

#include "RenderFixture.h"
#include "engine/backend/sdl/SdlTextRasterizer.h"
#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/GLProgram.h"
#include "engine/render/TextRasterizer.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"

namespace rendertest {
namespace {

using namespace engine;

// Builds small node trees, draws each one with render() and checks the image in two ways: single
// pixels that must have a colour worked out by hand, and a comparison with a named reference
// picture. Positions and pixelAt() count y upwards from the bottom left, and probes keep a pixel
// or more away from edges where blending could blur the answer. The text tests in the middle draw
// no tree: they compare images and sizes from the text rasterizer with each other. The last tests
// read the renderer's frame statistics or the log as well, so there the order of the render calls
// matters.
const Color4B kBackground{40, 40, 60, 255};
const Color4B kRed{230, 30, 30, 255};
const Color4B kGreen{30, 200, 40, 255};
const Color4B kBlue{40, 60, 230, 255};
const Color4B kYellow{240, 220, 30, 255};

// Hands the sprite back so that creating, placing and adding it fit in one expression.
Sprite* at(Sprite* sprite, float x, float y) {
    sprite->setPosition(x, y);
    return sprite;
}

TEST_F(RenderTest, SpriteShowsItsPictureUprightAtItsPosition) {
    RefPtr<Node> root(Node::create());
    // 64 wide and centred on (64, 64), the sprite covers 32 to 96 both ways. The four probes sit
    // 16 from the centre, one in each quadrant.
    root->addChild(at(Sprite::createWithTexture(quadrantPicture(64)), 64, 64));
    Image image = render(root.get());
    // The picture's top rows are at the top of the screen.
    EXPECT_TRUE(near(pixelAt(image, 48, 80), kRed));
    EXPECT_TRUE(near(pixelAt(image, 80, 80), kGreen));
    EXPECT_TRUE(near(pixelAt(image, 48, 48), kBlue));
    EXPECT_TRUE(near(pixelAt(image, 80, 48), kYellow));
    EXPECT_TRUE(near(pixelAt(image, 20, 20), kBackground));
    // One pixel left of the sprite's edge at 32, which catches a picture drawn too far left or too
    // wide.
    EXPECT_TRUE(near(pixelAt(image, 31, 64), kBackground));
    expectMatchesReference(image, "sprite");
}

TEST_F(RenderTest, RotatedScaledSpriteBlendsWithItsOpacity) {
    RefPtr<Node> root(Node::create());
    Sprite* sprite =
        at(Sprite::createWithTexture(solidPicture(40, 20, {255, 255, 255, 255})), 64, 64);
    sprite->setRotation(90.0f);  // clockwise: the long side stands up
    sprite->setScale(1.5f);
    sprite->setOpacity(128);
    root->addChild(sprite);
    Image image = render(root.get());
    // 60 × 30 after scaling, turned: 30 wide, 60 high around the centre.
    Color4B half{148, 148, 158, 255};  // white at 50 % over the background
    // Opacity 128 gives 255 · 128 / 255 + 40 · 127 / 255, about 148, for red and green, and about
    // 158 for blue, whose background is 60. The tolerance of 3 leaves room for rounding in the
    // blending.
    EXPECT_TRUE(near(pixelAt(image, 64, 64), half, 3));
    // The turned sprite reaches 30 up from the centre, to 94, and 15 to the side, to 79. So 92 is
    // inside, while 98 above and 82 to the right are outside. Without the turn, 92 would be
    // background and 82 would be white.
    EXPECT_TRUE(near(pixelAt(image, 64, 92), half, 3));
    EXPECT_TRUE(near(pixelAt(image, 64, 98), kBackground));
    EXPECT_TRUE(near(pixelAt(image, 82, 64), kBackground));
    expectMatchesReference(image, "sprite_rotated_scaled_opacity");

    // A turn that is not a right angle, for the reference.
    sprite->setRotation(30.0f);
    expectMatchesReference(render(root.get()), "sprite_rotated_30");
}

TEST_F(RenderTest, ProgressBarAtThirtyPercentShowsTheLeftThird) {
    RefPtr<Node> root(Node::create());
    Sprite* back = at(Sprite::createWithTexture(solidPicture(100, 20, {90, 90, 90, 255})), 64, 64);
    // Added before the bar, so it is drawn first and shows wherever the bar is not filled.
    root->addChild(back);
    ProgressTimer* bar =
        ProgressTimer::create(Sprite::createWithTexture(solidPicture(100, 20, kGreen)));
    bar->setType(ProgressTimer::Type::Bar);
    // The midpoint at the left edge makes the bar grow from there, and the change rate of 1 in x
    // and 0 in y makes it shrink in width only, at full height.
    bar->setMidpoint(Vec2(0.0f, 0.5f));
    bar->setBarChangeRate(Vec2(1.0f, 0.0f));
    bar->setPercentage(30.0f);
    bar->setPosition(64, 64);
    root->addChild(bar);
    Image image = render(root.get());
    // The bar spans x 14–114: green to 44, grey after.
    EXPECT_TRUE(near(pixelAt(image, 16, 64), kGreen));
    // 30 % of 100 pixels from x 14 ends at 44. The probes at 42 and 46 hold that end to within two
    // pixels on either side.
    EXPECT_TRUE(near(pixelAt(image, 42, 64), kGreen));
    EXPECT_TRUE(near(pixelAt(image, 46, 64), {90, 90, 90, 255}));
    EXPECT_TRUE(near(pixelAt(image, 110, 64), {90, 90, 90, 255}));
    expectMatchesReference(image, "progress_bar_30");
}

// The parameter says whether the clip is inverted.
class ClippingTest : public RenderTest, public ::testing::WithParamInterface<bool> {};

TEST_P(ClippingTest, DiscStencilWithThresholdCutsTheSquare) {
    bool inverted = GetParam();
    RefPtr<Node> root(Node::create());
    // Stencil: opaque disc of radius 24 inside a half-transparent ring to 36.
    Sprite* stencil = Sprite::createWithTexture(discPicture(80, 24, 36));
    ClippingNode* clip = ClippingNode::create(stencil);
    clip->setAlphaThreshold(0.8f);
    clip->setInverted(inverted);
    clip->setPosition(64, 64);
    // Shares the stencil's centre and size, so each probe's colour follows from the quadrant it
    // lies in.
    clip->addChild(Sprite::createWithTexture(quadrantPicture(80)));
    root->addChild(clip);
    Image image = render(root.get());

    Color4B inside = pixelAt(image, 54, 74);            // 14 from the centre, top-left: red
    Color4B ring = pixelAt(image, 64 + 30, 60);         // alpha 0.5 < 0.8: not part of the mask
    Color4B corner = pixelAt(image, 64 - 36, 64 + 36);  // in the square, outside the disc
    // The two modes are exact opposites: what one shows, the other hides. The ring goes with the
    // outside in both, since its alpha fails the threshold; it shows yellow when inverted because
    // the probe at (94, 60) is in the bottom right quadrant.
    if (!inverted) {
        EXPECT_TRUE(near(inside, kRed));
        EXPECT_TRUE(near(ring, kBackground));
        EXPECT_TRUE(near(corner, kBackground));
    } else {
        EXPECT_TRUE(near(inside, kBackground));
        EXPECT_TRUE(near(ring, kYellow));
        EXPECT_TRUE(near(corner, kRed));
    }
    // Nothing of the stencil itself is ever seen.
    EXPECT_TRUE(near(pixelAt(image, 64 + 30, 14), kBackground));
    expectMatchesReference(image, inverted ? "clipping_disc_inverted" : "clipping_disc");
}

// Two suites with one value each, so the mode can be read from the test's name.
INSTANTIATE_TEST_SUITE_P(Plain, ClippingTest, ::testing::Values(false));
INSTANTIATE_TEST_SUITE_P(Inverted, ClippingTest, ::testing::Values(true));

TEST_F(RenderTest, ClippingLevelsNestAndLaterSiblingsAreUnclipped) {
    RefPtr<Node> root(Node::create());
    ClippingNode* outer =
        ClippingNode::create(Sprite::createWithTexture(solidPicture(80, 80, {255, 255, 255, 255})));
    outer->setPosition(64, 64);
    ClippingNode* inner = ClippingNode::create(Sprite::createWithTexture(discPicture(80, 30, 30)));
    inner->setAlphaThreshold(0.5f);
    inner->setPosition(20, 0);  // the disc pokes out of the outer square on the right
    // Large enough to cover every clipped probe below, so where the background shows, a clip has
    // cut the green away.
    inner->addChild(Sprite::createWithTexture(solidPicture(128, 128, kGreen)));
    outer->addChild(inner);
    root->addChild(outer);
    root->addChild(at(Sprite::createWithTexture(solidPicture(10, 10, kYellow)), 5, 5));
    Image image = render(root.get());
    // The outer square covers 24 to 104. The inner disc has its centre at x 84 and radius 30, so
    // it covers 54 to 114 along y 64. Only 54 to 104 is in both: 84 is inside, 108 is past the
    // square and 30 is short of the disc.
    EXPECT_TRUE(near(pixelAt(image, 84, 64), kGreen));        // in both
    EXPECT_TRUE(near(pixelAt(image, 108, 64), kBackground));  // in the disc, out of the square
    EXPECT_TRUE(near(pixelAt(image, 30, 64), kBackground));   // in the square, out of the disc
    // This sprite lies outside the outer square, so it would vanish if either clipping level were
    // still in force after the nodes that opened it.
    EXPECT_TRUE(near(pixelAt(image, 5, 5), kYellow));         // after the clip: unclipped
}

TEST_F(RenderTest, DrawNodeSegmentHasRadiusSixAndRoundEnds) {
    RefPtr<Node> root(Node::create());
    DrawNode* draw = DrawNode::create();
    draw->drawSegment(Vec2(24, 64), Vec2(104, 64), 6.0f, Color4F{1.0f, 0.2f, 0.2f, 1.0f});
    root->addChild(draw);
    Image image = render(root.get());
    // The colour's 0.2 becomes 0.2 · 255 = 51.
    Color4B red{255, 51, 51, 255};
    EXPECT_TRUE(near(pixelAt(image, 64, 64), red));
    // The radius is half the thickness, so the line covers y 58 to 70. Pixel rows 58 and 69 are
    // the outermost ones inside, while 55 and 72 are clear of it.
    EXPECT_TRUE(near(pixelAt(image, 64, 69), red));
    EXPECT_TRUE(near(pixelAt(image, 64, 58), red));
    EXPECT_TRUE(near(pixelAt(image, 64, 72), kBackground));
    EXPECT_TRUE(near(pixelAt(image, 64, 55), kBackground));
    EXPECT_TRUE(near(pixelAt(image, 19, 64), red));  // the round cap reaches 6 past the end
    EXPECT_TRUE(near(pixelAt(image, 16, 64), kBackground));
    // The pixel's centre is 3.5 left of and 5.5 above the segment's end, about 6.5 away and so
    // just outside the radius of 6. A square cap would have filled it.
    EXPECT_TRUE(near(pixelAt(image, 20, 69), kBackground));  // round, not square
    expectMatchesReference(image, "drawnode_segment_r6");
}

TEST_F(RenderTest, OneOpenFontServesEverySize) {
    // One rasterizer for all the sizes, so a size left set by the call before would show in the
    // next height.
    sdl::SdlTextRasterizer text;
    TextStyle style;
    style.fallbackFontFile = "fonts/DejaVuSans.ttf";
    // Sizes in turn, back and forth: each picture has its own size's height.
    std::vector<std::uint32_t> heights;
    for (float size : {20.0f, 40.0f, 20.0f, 40.0f}) {
        style.fontSize = size;
        Image image;
        ASSERT_TRUE(text.rasterize("开始 Go 42", style, image)) << size;
        heights.push_back(image.getHeight());
    }
    // Going back to a size has to give the same height as the first time, whatever was drawn in
    // between.
    EXPECT_EQ(heights[0], heights[2]);
    EXPECT_EQ(heights[1], heights[3]);
    // Heights are whole pixels, so double the size gives only about double the height.
    EXPECT_NEAR(static_cast<double>(heights[1]) / heights[0], 2.0, 0.25);
}

TEST_F(RenderTest, MeasuringGivesTheRasterisedPicturesSize) {
    sdl::SdlTextRasterizer text;
    struct Case {
        const char* text;
        float size;
        bool shadow;
        float blur;
        Vec2 offset;
        float wrap;
        TextAlignment alignment;
        Size bound;
    };
    // The rows vary what can change a picture's size: blur and offset of the shadow to either
    // side, hard line breaks, wrapping, alignment and a bound that cuts the text.
    const Case cases[] = {
        {"开始 Go 42", 24, false, 0, {}, 0, TextAlignment::Left, {}},
        {"开始游戏", 30, true, 3, {2, -2}, 0, TextAlignment::Left, {}},
        {"Nubi:80", 20, true, 0, {-3, 4}, 0, TextAlignment::Center, {}},
        {"两行\n第二行 second", 22, false, 0, {}, 0, TextAlignment::Left, {}},
        {"a long line that wraps at the area's width",
         18,
         false,
         0,
         {},
         120,
         TextAlignment::Right,
         {}},
        {"cut by a bound smaller than the text",
         20,
         true,
         2,
         {2, -2},
         0,
         TextAlignment::Left,
         Size(90, 30)},
    };
    for (const Case& c : cases) {
        TextStyle style;
        style.fallbackFontFile = "fonts/DejaVuSans.ttf";
        style.fontSize = c.size;
        style.shadow = c.shadow;
        style.shadowBlur = c.blur;
        style.shadowOffset = c.offset;
        style.maxLineWidth = c.wrap;
        style.alignment = c.alignment;
        style.maxSize = c.bound;
        // Measured with the very style that is rasterized next. The two sizes must be equal, not
        // just close, since layout done with the measured size has to fit the picture.
        Size measured = text.measure(c.text, style);
        Image image;
        ASSERT_TRUE(text.rasterize(c.text, style, image)) << c.text;
        EXPECT_EQ(measured,
                  Size(static_cast<float>(image.getWidth()), static_cast<float>(image.getHeight())))
            << c.text;
    }
    EXPECT_EQ(text.measure("", TextStyle{}), Size());
}

TEST_F(RenderTest, ChineseLabelWithShadow) {
    sdl::SdlTextRasterizer text;
    TextStyle style;
    style.fontSize = 28;
    style.color = {255, 255, 255, 255};
    style.shadow = true;
    style.shadowColor = {0, 0, 0, 255};
    style.shadowOffset = Vec2(2, -2);
    Texture* texture = text.getTexture("你好，连连看", style);
    ASSERT_NE(texture, nullptr);
    // The same pointer, not just an equal picture: asking again for a label must not rasterize it
    // anew.
    EXPECT_EQ(text.getTexture("你好，连连看", style), texture);  // cached per string and style
    style.color = {255, 220, 0, 255};
    // A new colour alone is enough for a separate texture. The one made first stays white and is
    // the one drawn below.
    EXPECT_NE(text.getTexture("你好，连连看", style), texture);
    RefPtr<Node> root(Node::create());
    Sprite* label = at(Sprite::createWithTexture(texture), 96, 64);
    root->addChild(label);
    Image image = render(root.get(), {192, 128});
    // Counts pixels near the pure text and shadow colours instead of probing single places, since
    // where a stroke falls depends on the font. The background is too far from black and white to
    // be counted.
    int white = 0, black = 0;
    for (int y = 40; y < 90; ++y) {
        for (int x = 0; x < 192; ++x) {
            Color4B c = pixelAt(image, x, y);
            white += near(c, {255, 255, 255, 255}, 10) ? 1 : 0;
            black += near(c, {0, 0, 0, 255}, 10) ? 1 : 0;
        }
    }
    EXPECT_GT(white, 300);  // glyph strokes, not tofu boxes or nothing
    EXPECT_GT(black, 100);  // the shadow below and right of them
    // Six characters at 24 pixels or more each, a little under the font size of 28.
    EXPECT_GT(texture->getPixelsWide(), 6u * 24u);
    expectMatchesReference(image, "label_chinese_shadow");
}

// Whatever the text, the picture stays within its style's bound: lines past
// the height are dropped, a line past the width is cut, an ellipsis marks
// each cut, and nothing past the bound is even laid out.
TEST_F(RenderTest, TextIsRasterisedWithinItsBoundAndCutWithAnEllipsis) {
    sdl::SdlTextRasterizer text;
    std::string han;
    // Each round adds two characters of three bytes, so the text ends on a whole character at
    // 1048578 bytes, just past the megabyte.
    while (han.size() < (1u << 20)) {
        han += "名字";
    }
    const std::string latin((1u << 20), 'W');
    std::string lines;
    for (int i = 0; i < 20000; ++i) {
        lines += "line\n";
    }
    struct Case {
        const char* what;
        std::string text;
        Size maxSize;
        float wrap;
        bool fillsWidth;  // the text reaches the cut
    };
    // A 0 in maxSize or wrap leaves that limit unset in the style. The last row sets none at all
    // and so shows that even then the picture's size is limited.
    const std::vector<Case> cases = {
        {"a megabyte of Chinese on one line", han, Size(300, 40), 0, true},
        {"a megabyte of Latin on one line", latin, Size(300, 0), 0, true},
        {"a megabyte wrapped in its area", han, Size(300, 100), 300, true},
        {"twenty thousand lines, no bound set", lines, Size(), 0, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextStyle style;
        style.fontSize = 28;
        style.fallbackFontFile = kDefaultFallbackFontFile;  // Latin, as labels have it
        style.shadow = true;
        style.shadowOffset = Vec2(2, -2);
        style.maxSize = c.maxSize;
        style.maxLineWidth = c.wrap;
        // Turns the style into the limits the picture is held to, so rows that leave a side of
        // maxSize at 0 are checked as well.
        const Size bound = TextRasterizer::boundOf(style);
        Image whole;
        ASSERT_TRUE(text.rasterize(c.text, style, whole));
        EXPECT_LE(whole.getWidth(), bound.width);
        EXPECT_LE(whole.getHeight(), bound.height);
        // The short lines of the last row never come near the width, so only the long texts are
        // asked to fill it. Without this check a picture cut far too early would pass.
        if (c.fillsWidth) {
            EXPECT_GT(whole.getWidth(), bound.width * 0.8f) << "filled up to the cut";
        }
        // The first few thousand characters make the same picture as all of it.
        Image start;
        // The cut is in bytes and has to fall between characters: 6000 is a whole number of the
        // six-byte pairs and also of the five-byte lines. Equal pixels then mean that nothing
        // after this point affects the result.
        ASSERT_TRUE(text.rasterize(c.text.substr(0, 6000), style, start));
        EXPECT_EQ(start.getPixels(), whole.getPixels());
        std::printf("%s (%zu bytes) within %g x %g: %u x %u\n", c.what, c.text.size(), bound.width,
                    bound.height, whole.getWidth(), whole.getHeight());
    }

    // The cut is marked: the cut line ends in the ellipsis, which a whole
    // line of the same length does not have.
    TextStyle narrow;
    narrow.fontSize = 28;
    narrow.fallbackFontFile = kDefaultFallbackFontFile;
    narrow.maxSize = Size(200, 0);
    Image cut;
    Image dots;
    ASSERT_TRUE(text.rasterize(latin, narrow, cut));
    // The bytes are the ellipsis in UTF-8. Drawn alone in the same style, it gives the shape to
    // look for at the end of the cut line.
    ASSERT_TRUE(text.rasterize("\xe2\x80\xa6", narrow, dots));
    // Guards the unsigned subtraction below, which would wrap to a huge offset if the cut line
    // were the narrower one.
    ASSERT_GE(cut.getWidth(), dots.getWidth());
    // Pixels are four bytes each in rows of the image's width, with alpha last. In an image 100
    // wide, the alpha of (2, 1) is byte (100 + 2) · 4 + 3 = 411.
    auto alphaAt = [](const Image& image, std::uint32_t x, std::uint32_t y) {
        return image.getPixels()[(static_cast<std::size_t>(y) * image.getWidth() + x) * 4 + 3];
    };
    int same = 0;
    // Lines up the right edges, so column 0 of the lone ellipsis is compared with the column where
    // it should begin in the cut line.
    const std::uint32_t offset = cut.getWidth() - dots.getWidth();
    for (std::uint32_t y = 0; y < std::min(cut.getHeight(), dots.getHeight()); ++y) {
        for (std::uint32_t x = 0; x < dots.getWidth(); ++x) {
            // Compares only whether a pixel is more or less than half covered, so slightly
            // different smoothing at the edges of the dots does not count.
            same += (alphaAt(cut, offset + x, y) > 128) == (alphaAt(dots, x, y) > 128) ? 1 : 0;
        }
    }
    // More than nine tenths must agree: for an ellipsis picture of 20 × 30, more than 540 of its
    // 600 pixels.
    EXPECT_GT(same, static_cast<int>(dots.getWidth() * dots.getHeight() * 9 / 10))
        << "the cut line ends in the ellipsis";
}

// Wrapped words (the engine's line breaking, on SDL_ttf's widths) draw the
// same picture as the lines broken by hand where the breaking should break:
// at the last space that fits, between Chinese characters but never before
// closing punctuation, centred within the wrap width.
TEST_F(RenderTest, WrappedWordsBreakWhereTheLinesWouldBeBrokenByHand) {
    sdl::SdlTextRasterizer text;
    struct Case {
        const char* what;
        std::string text;
        std::string firstLine;  // the wrap width is its width
        std::string byHand;
    };
    // In the Chinese row six characters fit the width and the question mark does not. As it may
    // not begin a line, the character before it moves down too, and the first line ends after
    // five.
    const std::vector<Case> cases = {
        {"English at a space", "The connection to the server was lost", "The connection to the",
         "The connection to the\nserver was lost"},
        {"Chinese between characters, the question mark kept",
         "\xe7\xa1\xae\xe5\xae\x9a\xe8\xa6\x81\xe7\xa6\xbb\xe5\xbc\x80\xe5\x90\x97"
         "\xef\xbc\x9f\xe8\xbf\x94\xe5\x9b\x9e",  // 确定要离开吗？返回
         "\xe7\xa1\xae\xe5\xae\x9a\xe8\xa6\x81\xe7\xa6\xbb\xe5\xbc\x80"
         "\xe5\x90\x97",  // 确定要离开吗 (the ？ does not fit after it)
         "\xe7\xa1\xae\xe5\xae\x9a\xe8\xa6\x81\xe7\xa6\xbb\xe5\xbc\x80\n"
         "\xe5\x90\x97\xef\xbc\x9f\xe8\xbf\x94\xe5\x9b\x9e"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        TextStyle style;
        style.fontSize = 28;
        style.fallbackFontFile = kDefaultFallbackFontFile;
        style.alignment = TextAlignment::Center;
        // Measured while the style has no wrap width yet, so this is the line's natural width and
        // the line just fits.
        style.maxLineWidth = text.measure(c.firstLine, style).width;
        // Copied after the width is set, so both styles centre within the same width and differ
        // only in who breaks the lines.
        TextStyle wrapped = style;
        wrapped.wrapWords = true;
        Image byBreaking;
        Image byHand;
        ASSERT_TRUE(text.rasterize(c.text, wrapped, byBreaking));
        ASSERT_TRUE(text.rasterize(c.byHand, style, byHand));
        EXPECT_EQ(byBreaking.getWidth(), byHand.getWidth());
        EXPECT_EQ(byBreaking.getHeight(), byHand.getHeight());
        EXPECT_EQ(byBreaking.getPixels(), byHand.getPixels());
        // Measuring has to break the words in the same places as drawing, or the size would be
        // that of other lines.
        EXPECT_EQ(text.measure(c.text, wrapped), Size(static_cast<float>(byHand.getWidth()),
                                                      static_cast<float>(byHand.getHeight())));
    }
}

TEST_F(RenderTest, GreyProgramDrawsOnlyItsNodeInGrey) {
    // Takes the shaders from the resource files if they are found there, otherwise from the source
    // tree.
    bool shipped = FileUtils::getInstance().isFileExist("file/gray.vsh");
    std::string vsh = shipped ? "file/gray.vsh" : sourceDir() + "/shaders/gray.vsh";
    std::string fsh = shipped ? "file/gray.fsh" : sourceDir() + "/shaders/gray.fsh";
    GLProgram* grey = GLProgram::createWithFilenames(vsh, fsh);
    ASSERT_NE(grey, nullptr);
    // Has to come before link(), since attribute locations bound to a program take effect only
    // when it is linked.
    grey->bindStandardAttributes();
    ASSERT_TRUE(grey->link());
    // Has to come after link(): uniform locations exist only in a linked program.
    grey->updateUniforms();

    RefPtr<Node> root(Node::create());
    Sprite* parent = at(Sprite::createWithTexture(quadrantPicture(64)), 40, 64);
    parent->setGLProgram(grey);
    Sprite* child = Sprite::createWithTexture(quadrantPicture(32));
    // The parent is 64 wide around (40, 64), so its bottom left corner is at (8, 32) and the
    // child's centre lands at (96, 64). The child covers x 80 to 112, clear of the parent, and the
    // probe at (104, 72) is in its top right quadrant.
    child->setPosition(88, 32);  // in the parent's space: right of it
    parent->addChild(child);
    root->addChild(parent);
    Image image = render(root.get());
    Color4B c = pixelAt(image, 24, 80);  // the parent's red quadrant
    // The three channels must be equal exactly; only the level, about 90 from the usual luma
    // weights of the red, has a tolerance.
    EXPECT_EQ(c.r, c.g);
    EXPECT_EQ(c.g, c.b);
    EXPECT_NEAR(c.r, 0.299 * 230 + 0.587 * 30 + 0.114 * 30, 3);
    EXPECT_TRUE(near(pixelAt(image, 104, 72), kGreen));  // the child stays in colour
    expectMatchesReference(image, "gray_program");
}

TEST_F(RenderTest, BrokenShaderIsLoggedAndTheNodeDrawsWithTheStandardProgram) {
    // Set up before the program is made, so that messages from loading, compiling and linking are
    // all caught.
    LogCapture capture;
    GLProgram* broken = GLProgram::createWithFilenames(sourceDir() + "/shaders/gray.vsh",
                                                       sourceDir() + "/shaders/broken.fsh");
    ASSERT_NE(broken, nullptr);
    broken->bindStandardAttributes();
    EXPECT_FALSE(broken->link());
    bool named = false;
    for (const std::string& line : capture.lines()) {
        // Both words have to be in the same line, so that the driver's message can be traced to
        // its file.
        named = named || (line.find("broken.fsh") != std::string::npos &&
                          line.find("this_is_not_glsl") != std::string::npos);
    }
    EXPECT_TRUE(named) << "the log names the file and carries the driver's message";

    RefPtr<Node> root(Node::create());
    Sprite* sprite = at(Sprite::createWithTexture(quadrantPicture(64)), 64, 64);
    sprite->setGLProgram(broken);
    root->addChild(sprite);
    Image image = render(root.get());
    // The quadrant keeps its own colour, so the sprite is neither missing nor grey.
    EXPECT_TRUE(near(pixelAt(image, 48, 80), kRed));
    // Drops what was logged up to and including the first frame; only messages from the second
    // frame are of interest.
    capture.clear();
    render(root.get());
    EXPECT_TRUE(capture.lines().empty()) << "a broken program is not compiled again every frame";
}

TEST_F(RenderTest, TexturesAreUploadedOnceAndBoardTilesBatchByPicture) {
    RefPtr<Node> root(Node::create());
    // Kept in RefPtrs because several sprites share each picture.
    std::vector<RefPtr<Texture>> pictures;
    for (int i = 0; i < 10; ++i) {
        pictures.emplace_back(
            solidPicture(8, 8, {static_cast<std::uint8_t>(20 * i), 100, 200, 255}));
    }
    root->addChild(
        at(Sprite::createWithTexture(solidPicture(128, 128, {10, 10, 10, 255})), 64, 64));
    // Seven columns by ten rows, 12 apart with tiles of 8, so none overlap and each is free to
    // join the batch of its picture.
    for (int cell = 0; cell < 70; ++cell) {
        int column = cell % 7;
        int row = cell / 7;
        Sprite* tile =
            Sprite::createWithTexture(pictures[static_cast<std::size_t>((cell * 7) % 10)].get());
        tile->setPosition(10.0f + 12.0f * column, 6.0f + 12.0f * row);
        root->addChild(tile);
    }
    render(root.get());
    const gl::GlFrameStats& first = renderer_->lastFrameStats();
    // Checked before the next render, so that the numbers are those of the first frame.
    EXPECT_EQ(first.drawCalls, 11u);  // the background, then one per picture
    render(root.get());
    EXPECT_EQ(renderer_->lastFrameStats().textureUploads, 0u);
}

TEST_F(RenderTest, ReleasedPixelsKeepTheUploadedPictureOnScreen) {
    // Set before the first render, as the pixels are given up when the picture is uploaded.
    renderer_->setReleasePixelsAfterUpload(true);
    RefPtr<Texture> picture(solidPicture(32, 32, {200, 30, 30, 255}));
    RefPtr<Node> root(Node::create());
    root->addChild(at(Sprite::createWithTexture(picture.get()), 64, 64));
    Image first = render(root.get());
    // Switched off once the upload is done, so the setting does not reach textures drawn later.
    // The pixels already released do not come back.
    renderer_->setReleasePixelsAfterUpload(false);
    EXPECT_TRUE(picture->getPixels().empty());
    EXPECT_EQ(picture->getPixelsWide(), 32u);  // the size stays for layout
    Image second = render(root.get());
    // With its pixels gone, the picture could not be uploaded again, so the second frame has to
    // draw from the texture GL already holds.
    EXPECT_EQ(renderer_->lastFrameStats().textureUploads, 0u);
    EXPECT_TRUE(near(pixelAt(first, 64, 64), {200, 30, 30, 255}));
    EXPECT_TRUE(near(pixelAt(second, 64, 64), {200, 30, 30, 255}));
}

}  // namespace
}  // namespace rendertest
