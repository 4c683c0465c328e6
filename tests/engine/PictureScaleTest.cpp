// Pictures held at about the size they are drawn at: the steps chosen for
// a scale (at the limits), the scale read from the commands that draw a
// picture, and a file picture's copy following the scale: reduced when
// first decoded, reduced further before its upload, decoded again sharper
// when drawn larger, kept whole while it is animated.

#include <gtest/gtest.h>

#include <cmath>
#include <string>

#include "EngineTestSupport.h"
#include "engine/actions/Interval.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/PictureScales.h"
#include "engine/scene/Sprite.h"

namespace {

using namespace engine;

constexpr const char* kTile = "images/tile_64.png";  // 64 × 64

TEST(PictureScaleTest, TheStepsFollowTheScaleAtTheirLimits) {
    struct Case {
        float scale;
        std::uint32_t width, height;
        unsigned steps;
    };
    const float half = 0.5f;
    const float justOverHalf = 0.5f * (1.0f + 1.0f / 512.0f);
    const float q = std::exp2(-0.25f);  // one quarter octave
    const Case cases[] = {
        {1.0f, 440, 640, 0},  // drawn at its texels: whole
        {1.5f, 440, 640, 0},  // magnified: whole
        {q * 1.01f, 440, 640, 0},
        {q, 440, 640, 1},
        {0.625f, 720, 1280, 2},  // the design on a 450 × 800 window: 0.71
        {justOverHalf, 440, 640, 3},
        {half, 440, 640, 4},                            // exactly half: halved
        {half * (1.0f + 1.0f / 4096.0f), 440, 640, 4},  // within the rounding slack
        {0.3125f, 440, 640, 6},  // a lobby card (0.5 of the design there): 0.35
        {0.25f, 440, 640, 8},
        {0.0f, 440, 640, Texture::kMaxReduction},  // not drawn at any size
        {0.0f, 64, 64, 8},                         // 64 → 16 texels, no further
        {0.25f, 63, 64, 8},                        // 15.75 texels, rounded up: 16, the least
        {0.25f, 60, 64, 7},                        // 15 would be under it: one step less (18)
        {0.5f, 31, 200, 4},
        {0.5f, 30, 200, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.scale) + " " + std::to_string(c.width) + "x" +
                     std::to_string(c.height));
        EXPECT_EQ(Texture::reductionFor(c.scale, c.width, c.height), c.steps);
    }
    EXPECT_EQ(Texture::scaleOfReduction(0), 1.0f);
    EXPECT_EQ(Texture::scaleOfReduction(4), 0.5f);
    EXPECT_EQ(Texture::scaleOfReduction(8), 0.25f);
}

class PictureScalesTest : public test::EngineTest {
  protected:
    void SetUp() override {
        EngineTest::SetUp();
        picture_.reset(Texture::createDeferred(kTile, 64, 64, ImageLimits{}));
        ASSERT_NE(picture_.get(), nullptr);
    }
    void TearDown() override {
        picture_.reset();
        EngineTest::TearDown();
    }
    DrawCommand quad(const Rect& rect, const Rect& texels, const AffineTransform& t) const {
        DrawCommand c;
        c.texture = picture_.get();
        c.rect = rect;
        c.textureRect = texels;
        c.transform = t;
        return c;
    }
    RefPtr<Texture> picture_;
};

TEST_F(PictureScalesTest, TheScaleComesFromTheTransformTheRectanglesAndTheTarget) {
    const std::vector<Vertex> none;
    AffineTransform half;
    half.a = half.d = 0.5f;
    AffineTransform turned;  // a quarter turn, scaled by 0.5
    turned.a = 0.0f;
    turned.b = 0.5f;
    turned.c = -0.5f;
    turned.d = 0.0f;
    AffineTransform squeezed;  // one axis at 0.25, the other at 0.75
    squeezed.a = 0.25f;
    squeezed.d = 0.75f;
    struct Case {
        const char* name;
        DrawCommand command;
        Vec2 pixelsPerUnit;
        float expected;
    };
    const Case cases[] = {
        {"whole", quad({0, 0, 64, 64}, {0, 0, 64, 64}, {}), {1, 1}, 1.0f},
        {"node at half", quad({0, 0, 64, 64}, {0, 0, 64, 64}, half), {1, 1}, 0.5f},
        {"window at 0.625", quad({0, 0, 64, 64}, {0, 0, 64, 64}, half), {0.625f, 0.625f}, 0.3125f},
        {"dense window", quad({0, 0, 64, 64}, {0, 0, 64, 64}, half), {2, 2}, 1.0f},
        {"turned", quad({0, 0, 64, 64}, {0, 0, 64, 64}, turned), {1, 1}, 0.5f},
        {"the larger axis counts", quad({0, 0, 64, 64}, {0, 0, 64, 64}, squeezed), {1, 1}, 0.75f},
        // A quarter of the picture stretched over the same rectangle: its
        // texels are drawn twice as large.
        {"sub-rectangle", quad({0, 0, 64, 64}, {16, 16, 32, 32}, half), {1, 1}, 1.0f},
        {"no texels", quad({0, 0, 64, 64}, {0, 0, 0, 0}, {}), {1, 1}, 0.0f},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(PictureScales::pixelsPerTexel(c.command, none, c.pixelsPerUnit), c.expected,
                    1e-5f);
    }

    // Triangles: the picture's texture coordinates against the positions.
    std::vector<Vertex> vertices = {
        {{0, 0}, {}, {0, 1}}, {{32, 0}, {}, {1, 1}}, {{32, 16}, {}, {1, 0}},  // x 0.5, y 0.25
        {{0, 0}, {}, {0, 0}}, {{0, 0}, {}, {1, 0}},  {{0, 0}, {}, {0, 0}},    // no area: skipped
    };
    DrawCommand triangles;
    triangles.type = CommandType::Triangles;
    triangles.texture = picture_.get();
    triangles.vertexCount = 6;
    EXPECT_NEAR(PictureScales::pixelsPerTexel(triangles, vertices, {1, 1}), 0.5f, 1e-5f);
    EXPECT_NEAR(PictureScales::pixelsPerTexel(triangles, vertices, {4, 4}), 2.0f, 1e-5f);
    triangles.texture = nullptr;
    EXPECT_EQ(PictureScales::pixelsPerTexel(triangles, vertices, {1, 1}), 0.0f);
}

TEST_F(PictureScalesTest, AFilePicturesCopyFollowsTheScaleItIsDrawnAt) {
    RefPtr<Node> root(Node::create());
    Sprite* sprite = Sprite::createWithTexture(picture_.get());
    root->addChild(sprite);
    PictureScales scales;
    auto frame = [&](float nodeScale) {
        sprite->setScale(nodeScale);
        RenderQueue queue;
        root->visit(queue, AffineTransform::identity(), 255);
        const std::size_t again = scales.fit(queue, {1, 1});
        (void)picture_->getPixels();  // what the renderer's upload reads
        return again;
    };
    // First decoded at half: halved.
    EXPECT_EQ(frame(0.5f), 0u);
    EXPECT_EQ(picture_->getReduction(), 4u);
    EXPECT_EQ(picture_->getStoredWide(), 32u);
    EXPECT_EQ(picture_->getPixels().size(), 32u * 32u * 4u);
    EXPECT_EQ(picture_->getPixelsWide(), 64u) << "the size stays the whole picture's";
    // Smaller, not yet uploaded: the copy in hand is reduced further.
    EXPECT_EQ(frame(0.25f), 0u);
    EXPECT_EQ(picture_->getStoredWide(), 16u);
    // Just over a half: too coarse, decoded again one step finer.
    EXPECT_EQ(frame(0.5f * (1.0f + 1.0f / 512.0f)), 1u);
    EXPECT_EQ(picture_->getReduction(), 3u);
    EXPECT_EQ(picture_->getStoredWide(), 39u);  // 64 · 2^(-3/4) = 38.05, rounded up
    // At its texels: whole.
    EXPECT_EQ(frame(1.0f), 1u);
    EXPECT_EQ(picture_->getStoredWide(), 64u);
    // Smaller again once uploaded: kept as it is (only a picture given up
    // and decoded again is made smaller).
    picture_->setBackendHandle(7, nullptr, 64u * 64u * 4u);
    EXPECT_EQ(frame(0.25f), 0u);
    EXPECT_EQ(picture_->getStoredWide(), 64u);
    ASSERT_TRUE(picture_->releaseCopies());
    EXPECT_EQ(frame(0.25f), 0u);
    EXPECT_EQ(picture_->getStoredWide(), 16u);
}

TEST_F(PictureScalesTest, APictureFirstDrawnWhileAnimatedIsDecodedWhole) {
    Node* parent = Node::create();
    scene()->addChild(parent);
    Sprite* sprite = Sprite::createWithTexture(picture_.get());
    sprite->setScale(0.1f);
    parent->addChild(sprite);
    parent->runAction(ScaleTo::create(1.0f, 10.0f));  // an entrance that grows it
    RenderQueue queue;
    scene()->visit(queue, AffineTransform::identity(), 255);
    PictureScales scales;
    scales.fit(queue, {1, 1});
    (void)picture_->getPixels();
    EXPECT_EQ(picture_->getReduction(), 0u);
    EXPECT_EQ(picture_->getStoredWide(), 64u);
    // Once still, given up and drawn again, it is reduced.
    parent->stopAllActions();
    ASSERT_TRUE(picture_->releaseCopies());
    scales.fit(queue, {1, 1});
    (void)picture_->getPixels();
    EXPECT_EQ(picture_->getStoredWide(), 16u);
}

TEST_F(PictureScalesTest, PicturesNotFromAFileStayWhole) {
    Image image;
    ASSERT_TRUE(image.initWithFile(kTile));
    RefPtr<Texture> made(Texture::createWithImage(image));
    EXPECT_FALSE(made->fitToScale(0.25f, false));
    EXPECT_EQ(made->getStoredWide(), 64u);
    EXPECT_EQ(made->getReduction(), 0u);
}

}  // namespace
