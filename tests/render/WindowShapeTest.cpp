// The lobby's layout as a window of each shape shows it, through the same
// frame path as the window (policy, backdrop, focus frame): a phone-shaped
// 450 × 800 is covered, a square 800 × 800 and a landscape 1280 × 720 show
// the whole design with the backdrop in the margins.

#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "RenderFixture.h"
#include "engine/backend/sdl/SdlTextRasterizer.h"
#include "engine/base/Director.h"
#include "engine/core/Clock.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/render/TextRasterizer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/FocusFrame.h"
#include "engine/ui/Text.h"

namespace {

using namespace engine;
using rendertest::RenderTest;

struct Shape {
    const char* name;
    Size frame;
    bool margins;
    float textScale;  // texels per design unit the labels are rasterised at
};

TEST_F(RenderTest, WindowShapesCoverOrFitTheLobbyWithTheBackdropInTheMargins) {
    std::unique_ptr<TextRasterizer> previous =
        TextRasterizer::setInstance(std::make_unique<sdl::SdlTextRasterizer>());
    Director& director = Director::getInstance();
    ManualClock clock;
    director.setClock(&clock);
    director.setDesignResolutionSize(720, 1280, ResolutionPolicy::CoverUnlessCut);
    Sprite* backdrop = Sprite::create("images/sg_bg.png");
    ASSERT_NE(backdrop, nullptr);
    backdrop->setColor(Color3B{170, 170, 190});
    director.setBackdrop(backdrop);
    Scene* scene = Scene::create();
    Node* layout = LayoutLoader::createNode("csbFile/StartGameLayer.csb");
    ASSERT_NE(layout, nullptr);
    scene->addChild(layout);
    director.runWithScene(scene);
    Node* match = LayoutLoader::findChild(layout, "btn_match");
    ASSERT_NE(match, nullptr);
    auto* online = dynamic_cast<Text*>(LayoutLoader::findChild(layout, "txt_onlineNumber"));
    ASSERT_NE(online, nullptr);

    const Shape shapes[] = {
        {"window_450x800", {450, 800}, false, 1.0f},
        // The same window on a high-density screen: twice the pixels.
        {"window_450x800_2x", {900, 1600}, false, 1.25f},
        {"window_800x800", {800, 800}, true, 1.0f},
        {"window_1280x720", {1280, 720}, true, 1.0f},
    };
    for (const Shape& shape : shapes) {
        SCOPED_TRACE(shape.name);
        director.setFrameSize(shape.frame);
        const Rect box = match->getBoundingBox();
        const Vec2 at = match->getParent()->convertToWorldSpace(box.origin);
        director.getFocusFrame().showAround(Rect(at.x, at.y, box.size.width, box.size.height));
        director.stepFrame(1.0 / 60.0);
        EXPECT_EQ(director.hasMargins(), shape.margins);
        ASSERT_NE(online->getTexture(), nullptr);
        EXPECT_FLOAT_EQ(online->getTexture()->getContentScale(), shape.textScale);
        EXPECT_NEAR(online->getTexture()->getPixelsWide(),
                    online->getTexture()->getContentSize().width * shape.textScale, 1.0);
        EXPECT_EQ(director.getBackdropQueue().commands().empty(), !shape.margins);
        Image image;
        ASSERT_TRUE(renderer_->renderFrameToImage(director.getRenderQueue(), image));
        EXPECT_EQ(image.getWidth(), static_cast<std::uint32_t>(shape.frame.width));
        expectMatchesReference(image, shape.name);
    }
    director.reset();
    TextRasterizer::setInstance(std::move(previous));
}

// A label at twice the density: twice the texels, the same size in design
// units, and still inside its bound when the text is too long for it.
TEST_F(RenderTest, TextAtADensityKeepsItsDesignSizeAndBound) {
    sdl::SdlTextRasterizer text;
    TextStyle style;
    style.fontSize = 24;
    style.maxSize = Size(120, 40);
    Texture* one = text.getTexture("MivoGame 连连看 MivoGame 连连看", style);
    style.rasterScale = 2.0f;
    Texture* two = text.getTexture("MivoGame 连连看 MivoGame 连连看", style);
    ASSERT_TRUE(one != nullptr && two != nullptr);
    EXPECT_NE(one, two) << "the density is part of the cache key";
    EXPECT_FLOAT_EQ(two->getContentScale(), 2.0f);
    EXPECT_NEAR(two->getPixelsWide(), 2.0 * one->getPixelsWide(), 4.0);
    EXPECT_LE(two->getContentSize().width, 120.0f);
    EXPECT_LE(two->getContentSize().height, 40.0f);
    EXPECT_NEAR(two->getContentSize().width, one->getContentSize().width, 2.0f);
}

}  // namespace
