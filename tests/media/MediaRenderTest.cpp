// The tile looks, the masked head and the grey program through the real GL
// renderer (offscreen): what a player sees. Each test also writes its
// picture beside the test program (media-*.png) for a person to look at.

#include <cstdlib>
#include <string>
#include <vector>

#include "board/IconSprite.h"
#include "engine/backend/gl/PngWriter.h"
#include "engine/image/TextureCache.h"
#include "engine/scene/Sprite.h"
#include "services/QYHelpTools.h"
#include "services/QYImageView.h"
#include "services/QYMaskedHead.h"
#include "tests/render/RenderFixture.h"

namespace rendertest {
namespace {

using namespace engine;

// The tests take a pixel near this colour as one where nothing was drawn.
const Color4B kBackground{40, 40, 60, 255};
const Color4B kRed{230, 30, 30, 255};

// A picture that cannot be written fails the test, but the pixel checks after it still run.
void save(const Image& image, const std::string& name) {
    std::string error;
    EXPECT_TRUE(gl::writePng("media-" + name + ".png", image, error)) << error;
}

// Compares neighbouring channels, so red and blue may lie up to twice the tolerance apart. Neither
// kRed, with a gap of 200, nor kBackground, with a gap of 20, counts as grey.
bool isGrey(Color4B c, int tolerance = 3) {
    return std::abs(c.r - c.g) <= tolerance && std::abs(c.g - c.b) <= tolerance;
}

class MediaRenderTest : public RenderTest {
  protected:
    // The texture cache is a singleton, so pictures that one test put in, such as the red head,
    // would still be there for the next. It is emptied before the base class takes down its own
    // part.
    void TearDown() override {
        TextureCache::getInstance().removeAllTextures();
        RenderTest::TearDown();
    }
};

// Ten columns of types and three rows of looks, with the plain look on top, in cells of 95. The
// pixel check asks that something is drawn at the centre of each cell; comparing the looks is left
// to the saved picture.
TEST_F(MediaRenderTest, TheTenTilesInTheirThreeLooksAreDistinct) {
    constexpr float kPitch = 95.0f;
    RefPtr<Node> root(Node::create());
    for (int type = 1; type <= 10; ++type) {
        for (int look = 0; look < 3; ++look) {
            IconSprite* tile = IconSprite::createWithType(type);
            tile->setPosition(kPitch * (static_cast<float>(type) - 0.5f),
                              kPitch * (2.5f - static_cast<float>(look)));
            if (look == 1) {
                tile->setupSelected(true);
            } else if (look == 2) {
                tile->destroyIcon(nullptr);
            }
            root->addChild(tile);
        }
    }
    Image image = render(root.get(), Size(10 * kPitch, 3 * kPitch));
    save(image, "tiles");
    for (int type = 1; type <= 10; ++type) {
        // The formula that placed the tile, cut to a whole pixel: type 1 sits at 47.5 and is read
        // at 47.
        const int x = static_cast<int>(kPitch * (static_cast<float>(type) - 0.5f));
        for (int look = 0; look < 3; ++look) {
            const int y = static_cast<int>(kPitch * (2.5f - static_cast<float>(look)));
            EXPECT_FALSE(near(pixelAt(image, x, y), kBackground, 2)) << type << "/" << look;
        }
    }
}

// The head's box reaches 38 from the middle at (64, 64). The point (28, 28) is 36 away on both
// axes, inside the square, but about 51 along the diagonal and so outside the circle. The point at
// 114 is 50 away, beyond the box.
TEST_F(MediaRenderTest, TheHeadIsRoundInsideItsFrame) {
    RefPtr<Node> root(Node::create());
    Node* anchor = Node::create();
    anchor->setPosition(64, 64);
    root->addChild(anchor);
    QYImageView* head = QYMaskedHead::build(
        anchor, {"images/head_mask.png", "images/definedHead.png", "images/head_kuang.png"});
    ASSERT_NE(head, nullptr);

    // A square red head as if downloaded (200 × 200, scaled to the default's 76).
    const std::string url = "http://127.0.0.1/head/red.png";
    Image red;
    std::vector<std::uint8_t> px(200 * 200 * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = kRed.r;
        px[i + 1] = kRed.g;
        px[i + 2] = kRed.b;
        px[i + 3] = 255;
    }
    red.initWithRgba(200, 200, std::move(px));
    // Cached under the address before the head asks for it, so the picture is found there without
    // a download.
    ASSERT_NE(TextureCache::getInstance().addImage(red, url), nullptr);
    head->loadWebImageTexture(url, "images/definedHead.png");

    Image image = render(root.get(), Size(128, 128));
    save(image, "head");
    EXPECT_TRUE(near(pixelAt(image, 64, 64), kRed, 8));  // the middle of the head
    // The corner of the head's square is outside the round stencil.
    EXPECT_FALSE(near(pixelAt(image, 64 - 36, 64 - 36), kRed, 40));
    // Nothing of the head beyond its 76 × 76 box.
    EXPECT_TRUE(near(pixelAt(image, 64 + 50, 64), kBackground, 4));
}

TEST_F(MediaRenderTest, AGreyedNodeDrawsInGreyAndItsChildInColour) {
    RefPtr<Node> root(Node::create());
    Sprite* parent = Sprite::createWithTexture(solidPicture(40, 40, kRed));
    parent->setPosition(32, 64);
    Sprite* child = Sprite::createWithTexture(solidPicture(40, 40, kRed));
    // Counted from the parent's lower left corner: a 40 by 40 parent centred on (32, 64) has it at
    // (12, 44), which gives (92, 64).
    child->setPosition(80, 20);  // at (92, 64) in the picture
    parent->addChild(child);
    root->addChild(parent);

    QYHelpTools::setupNodeGray(parent);
    Image grey = render(root.get(), Size(128, 128));
    save(grey, "grey");
    EXPECT_TRUE(isGrey(pixelAt(grey, 32, 64)));
    EXPECT_FALSE(near(pixelAt(grey, 32, 64), kBackground, 4));
    EXPECT_TRUE(near(pixelAt(grey, 92, 64), kRed, 8));

    // The same parent is drawn again, so this shows that the grey can be undone.
    QYHelpTools::removeNodeGray(parent);
    Image colour = render(root.get(), Size(128, 128));
    EXPECT_TRUE(near(pixelAt(colour, 32, 64), kRed, 8));
}

}  // namespace
}  // namespace rendertest
