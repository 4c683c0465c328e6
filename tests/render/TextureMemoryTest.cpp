// What the renderer keeps of a picture, and that keeping less draws the same:
// a one-colour picture of one texel, a picture whose CPU copy was freed
// (read back, drawn again in a new upload), a picture that gave up all its
// copies and decodes again from its file. Every comparison is pixel for pixel.

#include "RenderFixture.h"
#include "engine/image/TextureCache.h"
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

}  // namespace
}  // namespace rendertest
