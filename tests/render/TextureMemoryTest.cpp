// What the renderer keeps of a picture, and that keeping less draws the same:
// a one-colour picture of one texel, a picture whose CPU copy was freed
// (read back, drawn again in a new upload), a picture that gave up all its
// copies and decodes again from its file. Every comparison is pixel for pixel.

#include <algorithm>
#include <cstdlib>

#include "RenderFixture.h"
#include "engine/base/Director.h"
#include "engine/core/RefPtr.h"
#include "engine/image/TextureCache.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/Sprite.h"

namespace rendertest {
namespace {

using namespace engine;

// A full-screen 50 % dim, as the overlays' picture is.
constexpr const char* kDim = "images/background_BTM_50.png";
constexpr const char* kTile = "images/icon_normal_2.png";

class TextureMemoryTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        TextureCache::getInstance().removeAllTextures();
    }
    void TearDown() override {
        renderer_->setReleasePixelsAfterUpload(false);
        TextureCache::getInstance().removeAllTextures();
        RenderTest::TearDown();
    }
    /// `texture` over the 128 × 128 picture: its `rect` stretched, and the
    /// whole picture scaled into the lower-left quarter.
    Image draw(Texture* texture, const Rect& rect) {
        RefPtr<Node> root(Node::create());
        Sprite* part = Sprite::createWithTexture(texture, rect);
        part->setScale(128.0f / rect.size.width, 128.0f / rect.size.height);
        part->setPosition(64, 64);
        root->addChild(part);
        Sprite* whole = Sprite::createWithTexture(texture);
        whole->setScale(64.0f / static_cast<float>(texture->getPixelsWide()),
                        64.0f / static_cast<float>(texture->getPixelsHigh()));
        whole->setPosition(32, 32);
        root->addChild(whole);
        return render(root.get());
    }
};

TEST_F(TextureMemoryTest, AOneColourPictureDrawsFromOneTexelAsFromAllOfThem) {
    Texture* dim = TextureCache::getInstance().addImage(kDim);
    ASSERT_NE(dim, nullptr);
    const Rect part(100, 200, 400, 600);
    Image fromOne = draw(dim, part);
    ASSERT_EQ(dim->getStoredWide(), 1u);
    ASSERT_EQ(dim->getStoredHigh(), 1u);
    EXPECT_EQ(dim->getPixelsWide(), 720u);  // the size stays for layout

    // The same picture kept whole: one texel outside both drawn parts'
    // reach differs, so it is not reduced.
    std::vector<std::uint8_t> rgba(720u * 1280u * 4u);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i + 3] = 128;
    }
    rgba[3] = 127;
    Image image;
    ASSERT_TRUE(image.initWithRgba(720, 1280, rgba));
    RefPtr<Texture> kept(Texture::createWithImage(image));
    ASSERT_EQ(kept->getStoredWide(), 720u);
    Image fromAll = draw(kept.get(), part);
    // Only the whole picture's corner texel (top-left, at (0, 64) scaled
    // down) may differ; compare everything else.
    int differing = 0;
    for (int y = 0; y < 128; ++y) {
        for (int x = 0; x < 128; ++x) {
            if (!(x <= 1 && y >= 62 && y <= 64) &&
                pixelAt(fromOne, x, y) != pixelAt(fromAll, x, y)) {
                ++differing;
            }
        }
    }
    EXPECT_EQ(differing, 0);
    EXPECT_TRUE(near(pixelAt(fromOne, 64, 64), {20, 20, 30, 255}, 2));  // 50 % over the background
}

TEST_F(TextureMemoryTest, AFreedCopyReadsBackAndUploadsAgainFromTheFile) {
    renderer_->setReleasePixelsAfterUpload(true);
    const std::size_t pixelBytes = Texture::liveFigures().pixelBytes;
    Texture* tile = TextureCache::getInstance().addImage(kTile);
    ASSERT_NE(tile, nullptr);
    const Rect all(0, 0, 90, 90);
    Image first = draw(tile, all);
    EXPECT_TRUE(tile->hasPendingPixels()) << "the CPU copy is gone after the upload";
    EXPECT_EQ(Texture::liveFigures().pixelBytes, pixelBytes);

    // A readback of the picture itself (a share without a window) decodes it
    // again; the screen's copy was not touched.
    EXPECT_EQ(tile->getPixels().size(), 90u * 90u * 4u);
    Image second = draw(tile, all);
    EXPECT_EQ(renderer_->lastFrameStats().textureUploads, 0u);
    EXPECT_EQ(first.getPixels(), second.getPixels());

    // All copies given up (a scene that does not show it): drawn again, it
    // is decoded and uploaded anew, the same.
    ASSERT_TRUE(tile->releaseCopies());
    EXPECT_EQ(tile->getBackendHandle(), 0u);
    Image third = draw(tile, all);
    EXPECT_EQ(renderer_->lastFrameStats().textureUploads, 1u);
    EXPECT_EQ(first.getPixels(), third.getPixels());
}

TEST_F(TextureMemoryTest, ThePicturesOfADrawnFrameAreCountedWithTheirUploadedBytes) {
    const std::size_t before = Texture::liveFigures().backendBytes;
    Texture* tile = TextureCache::getInstance().addImage(kTile);
    Texture* dim = TextureCache::getInstance().addImage(kDim);
    RefPtr<Node> root(Node::create());
    root->addChild(Sprite::createWithTexture(tile));
    root->addChild(Sprite::createWithTexture(dim));
    render(root.get());
    EXPECT_EQ(Texture::liveFigures().backendBytes, before + 90u * 90u * 4u + 4u);
    tile->releaseCopies();
    EXPECT_EQ(Texture::liveFigures().backendBytes, before + 4u);
}

// A card of the lobby's ring: 440 × 640 texels.
constexpr const char* kCard = "images/sg_niang_card_1.png";

/// The box of the pixels that differ from the background.
Rect drawnBox(const Image& image, Color4B background) {
    int minX = 1 << 20, minY = 1 << 20, maxX = -1, maxY = -1;
    for (int y = 0; y < static_cast<int>(image.getHeight()); ++y) {
        for (int x = 0; x < static_cast<int>(image.getWidth()); ++x) {
            if (!near(pixelAt(image, x, y), background, 2)) {
                minX = std::min(minX, x);
                maxX = std::max(maxX, x);
                minY = std::min(minY, y);
                maxY = std::max(maxY, y);
            }
        }
    }
    return maxX < 0 ? Rect() : Rect(minX, minY, maxX - minX + 1, maxY - minY + 1);
}

TEST_F(TextureMemoryTest, APictureDrawnAtHalfIsHeldHalvedAndDrawsTheSameSizeAndParts) {
    renderer_->setReleasePixelsAfterUpload(true);
    Texture* card = TextureCache::getInstance().addImage(kCard);
    ASSERT_NE(card, nullptr);
    Image decoded;
    ASSERT_TRUE(decoded.initWithFile(kCard));
    RefPtr<Texture> whole(Texture::createWithImage(decoded));  // not from a file: never reduced
    const Color4B background{40, 40, 60, 255};
    const Size size(380, 340);
    // The whole card at half (corners on whole pixels) and its top-left
    // quarter at half beside it.
    auto scene = [](Texture* picture, float scale) {
        RefPtr<Node> root(Node::create());
        Sprite* all = Sprite::createWithTexture(picture);
        all->setScale(scale);
        all->setPosition(120, 170);
        root->addChild(all);
        Sprite* part = Sprite::createWithTexture(picture, Rect(0, 0, 220, 320));
        part->setScale(0.5f);
        part->setPosition(310, 250);
        root->addChild(part);
        return root;
    };
    Image fromWhole = render(scene(whole.get(), 0.5f).get(), size, background);
    Image fromHalf = render(scene(card, 0.5f).get(), size, background);
    EXPECT_EQ(card->getReduction(), 4u);
    EXPECT_EQ(card->getStoredWide(), 220u);
    EXPECT_EQ(card->getStoredHigh(), 320u);
    EXPECT_EQ(card->getPixelsWide(), 440u);
    EXPECT_EQ(Texture::liveFigures().backendBytes, 220u * 320u * 4u + 440u * 640u * 4u)
        << "the card's upload is a quarter";

    // The same place and size on screen, the same part, about the same pixels.
    EXPECT_EQ(drawnBox(fromHalf, background), drawnBox(fromWhole, background));
    EXPECT_EQ(drawnBox(fromHalf, background), Rect(10, 10, 355, 320));
    double total = 0.0;
    int differing = 0;
    for (int y = 0; y < static_cast<int>(size.height); ++y) {
        for (int x = 0; x < static_cast<int>(size.width); ++x) {
            const Color4B a = pixelAt(fromHalf, x, y);
            const Color4B b = pixelAt(fromWhole, x, y);
            const int d = std::max({std::abs(a.r - b.r), std::abs(a.g - b.g), std::abs(a.b - b.b)});
            total += d;
            differing += d > 24 ? 1 : 0;
        }
    }
    EXPECT_LT(total / (size.width * size.height), 1.0);
    EXPECT_LT(differing, static_cast<int>(size.width * size.height / 200));

    // Drawn just over half: made again, one step finer, in that frame.
    render(scene(card, 0.5f * (1.0f + 1.0f / 256.0f)).get(), size, background);
    EXPECT_EQ(renderer_->lastFrameStats().textureUploads, 1u);
    EXPECT_EQ(card->getReduction(), 3u);
    EXPECT_EQ(card->getStoredWide(), 262u);  // 440 · 2^(-3/4) = 261.6

    // A denser target (twice the pixels per design unit): whole again.
    Director& director = Director::getInstance();
    director.setDesignResolutionSize(size.width, size.height, ResolutionPolicy::ExactFit);
    director.setFrameSize(Size(size.width * 2, size.height * 2));
    RefPtr<Node> root = scene(card, 0.5f);
    RenderQueue queue;
    root->visit(queue, AffineTransform::identity(), 255);
    Image dense;
    ASSERT_TRUE(renderer_->renderFrameToImage(queue, dense));
    EXPECT_EQ(card->getReduction(), 0u);
    EXPECT_EQ(card->getStoredWide(), 440u);
    director.reset();
}

}  // namespace
}  // namespace rendertest
