// Frames drawn into the window with only their changed part redrawn show
// the same pixels as frames drawn whole: moves, a picture swapped, a tile
// gone, a clipped area, half-transparent tiles over others, and a resize; a
// renderer's first frame, drawn straight to the window, too. Each case runs
// with the kept picture of the renderer's own and with the window's back
// buffer kept instead (a window shown by copying its changed part).

#include <SDL2/SDL.h>
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "RenderFixture.h"
#include "engine/backend/gl/GlFunctions.h"
#include "engine/backend/gl/GlRenderer.h"
#include "engine/base/Director.h"
#include "engine/core/RefPtr.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/Sprite.h"

namespace rendertest {
namespace {

using namespace engine;

constexpr int kSize = 128;

class PartialRedrawTest : public RenderTest {
  protected:
    void SetUp() override {
        RenderTest::SetUp();
        if (renderer_ == nullptr) {
            return;
        }
        Director& director = Director::getInstance();
        director.setFrameSize(Size(kSize, kSize));
        director.setDesignResolutionSize(kSize, kSize, ResolutionPolicy::ExactFit);
        renderer_->setClearColor({40, 40, 60, 255});
    }
    void TearDown() override {
        if (renderer_ != nullptr) {
            renderer_->setPartialRedraw(true);
            Director::getInstance().reset();
        }
        RenderTest::TearDown();
    }

  public:
    static std::string modeName(const ::testing::TestParamInfo<bool>& info) {
        return info.param ? "KeptBackBuffer" : "KeptPicture";
    }

  protected:
    /// Draws the tree into the window; returns the window's pixels.
    std::vector<std::uint8_t> drawWindow(Node* root) { return drawWindow(*renderer_, root); }
    static std::vector<std::uint8_t> drawWindow(gl::GlRenderer& renderer, Node* root) {
        RenderQueue queue;
        root->visit(queue, AffineTransform::identity(), 255);
        renderer.draw(queue);
        std::vector<std::uint8_t> pixels(static_cast<std::size_t>(kSize) * kSize * 4);
        gl::gl().BindFramebuffer(GL_FRAMEBUFFER, 0);
        gl::gl().PixelStorei(GL_PACK_ALIGNMENT, 1);
        gl::gl().ReadPixels(0, 0, kSize, kSize, GL_RGBA, GL_UNSIGNED_BYTE, pixels.data());
        return pixels;
    }
};

class PartialRedrawModes : public PartialRedrawTest, public ::testing::WithParamInterface<bool> {
  protected:
    void SetUp() override {
        PartialRedrawTest::SetUp();
        if (renderer_ != nullptr) {
            renderer_->setKeepsBackBuffer(GetParam());
        }
    }
    void TearDown() override {
        if (renderer_ != nullptr) {
            renderer_->setKeepsBackBuffer(false);
        }
        PartialRedrawTest::TearDown();
    }
};

Sprite* tile(Texture* texture, float x, float y) {
    Sprite* s = Sprite::createWithTexture(texture);
    s->setPosition(x, y);
    return s;
}

TEST_P(PartialRedrawModes, ChangedPartsRedrawnGiveTheWholeFramesPixels) {
    RefPtr<Texture> red(solidPicture(20, 20, {220, 30, 30, 255}));
    RefPtr<Texture> green(solidPicture(20, 20, {30, 200, 40, 160}));
    RefPtr<Texture> quadrants(quadrantPicture(32));
    RefPtr<Texture> disc(discPicture(40, 12, 18));

    RefPtr<Node> root(Node::create());
    Sprite* a = tile(red.get(), 20, 20);
    Sprite* b = tile(green.get(), 60, 60);
    Sprite* c = tile(quadrants.get(), 100, 30);
    Sprite* over = tile(green.get(), 28, 24);  // half-transparent, over a
    ClippingNode* clip = ClippingNode::create(tile(disc.get(), 90, 95));
    clip->setAlphaThreshold(0.5f);
    Sprite* clipped = tile(quadrants.get(), 90, 95);
    clip->addChild(clipped);
    for (Node* n : std::vector<Node*>{a, b, c, over, clip}) {
        root->addChild(n);
    }

    struct Step {
        std::string name;
        std::function<void()> change;
        bool partial;  // a part of the frame is enough
    };
    const std::vector<Step> steps = {
        {"first frame", [] {}, false},
        {"a tile moves", [&] { a->setPosition(26, 22); }, true},
        {"a tile under a half-transparent one fades", [&] { a->setOpacity(90); }, true},
        {"a tile shows another picture", [&] { b->setTexture(red.get()); }, true},
        {"a tile rotates", [&] { c->setRotation(30); }, true},
        {"a tile goes", [&] { b->removeFromParent(); }, true},
        {"the clipped tile moves", [&] { clipped->setPosition(96, 92); }, true},
        {"the clip's threshold changes", [&] { clip->setAlphaThreshold(0.9f); }, false},
        {"nothing", [] {}, true},
    };
    for (const Step& step : steps) {
        step.change();
        std::vector<std::uint8_t> kept = drawWindow(root.get());
        const double fraction = renderer_->lastFrameStats().redrawnFraction;
        renderer_->setPartialRedraw(false);
        std::vector<std::uint8_t> whole = drawWindow(root.get());
        renderer_->setPartialRedraw(true);
        // The next partial frame starts from this whole one again.
        drawWindow(root.get());
        EXPECT_EQ(kept, whole) << step.name;
        if (step.partial) {
            EXPECT_LT(fraction, 0.5) << step.name;
        } else {
            EXPECT_EQ(fraction, 1.0) << step.name;
        }
    }
}

TEST_P(PartialRedrawModes, ANewFrameSizeRedrawsTheWholeFrame) {
    RefPtr<Texture> red(solidPicture(20, 20, {220, 30, 30, 255}));
    RefPtr<Node> root(Node::create());
    root->addChild(tile(red.get(), 30, 30));
    drawWindow(root.get());
    drawWindow(root.get());
    drawWindow(root.get());
    EXPECT_EQ(renderer_->lastFrameStats().redrawnFraction, 0.0);
    Director::getInstance().setFrameSize(Size(kSize, kSize - 8));
    drawWindow(root.get());
    EXPECT_EQ(renderer_->lastFrameStats().redrawnFraction, 1.0);
}

// The first frame skips the kept picture (its set-up and copy would delay
// the first thing on screen) and asks for the next, which makes it whole.
TEST_F(PartialRedrawTest, TheFirstFrameGoesStraightToTheWindowAndTheNextKeepsIt) {
    RefPtr<Texture> red(solidPicture(20, 20, {220, 30, 30, 255}));
    RefPtr<Texture> green(solidPicture(20, 20, {30, 200, 40, 160}));
    RefPtr<Node> root(Node::create());
    Sprite* a = tile(red.get(), 30, 30);
    root->addChild(a);
    root->addChild(tile(green.get(), 36, 34));
    Director& director = Director::getInstance();
    gl::GlRenderer fresh;  // a renderer that has drawn nothing yet
    ASSERT_TRUE(fresh.init(SDL_GL_GetProcAddress));
    fresh.setClearColor({40, 40, 60, 255});
    director.setRenderer(nullptr);
    director.mainLoop();  // without a renderer a frame only takes the redraw asked for
    ASSERT_FALSE(director.needsRedraw());

    std::vector<std::uint8_t> first = drawWindow(fresh, root.get());
    EXPECT_EQ(fresh.lastFrameStats().redrawnFraction, 1.0);
    EXPECT_TRUE(director.needsRedraw()) << "the kept picture is set up in the next frame";
    std::vector<std::uint8_t> second = drawWindow(fresh, root.get());
    EXPECT_EQ(fresh.lastFrameStats().redrawnFraction, 1.0);
    EXPECT_EQ(first, second);
    // From now on only changes are drawn, on top of the kept picture.
    a->setPosition(34, 28);
    std::vector<std::uint8_t> moved = drawWindow(fresh, root.get());
    EXPECT_LT(fresh.lastFrameStats().redrawnFraction, 0.5);
    EXPECT_EQ(moved, drawWindow(*renderer_, root.get()));
}

// With the back buffer kept there is no picture to set up: the first frame
// is drawn whole into it and the next change is drawn alone at once. What
// each frame changed is told for the window to show: all, a part, nothing.
TEST_F(PartialRedrawTest, AKeptBackBufferNeedsNoSetUpAndTellsWhatChanged) {
    RefPtr<Texture> red(solidPicture(20, 20, {220, 30, 30, 255}));
    RefPtr<Node> root(Node::create());
    Sprite* a = tile(red.get(), 30, 30);
    root->addChild(a);
    Director& director = Director::getInstance();
    gl::GlRenderer fresh;
    ASSERT_TRUE(fresh.init(SDL_GL_GetProcAddress));
    fresh.setClearColor({40, 40, 60, 255});
    fresh.setKeepsBackBuffer(true);
    director.setRenderer(nullptr);
    director.mainLoop();
    ASSERT_FALSE(director.needsRedraw());

    drawWindow(fresh, root.get());
    EXPECT_EQ(fresh.lastFrameStats().redrawnFraction, 1.0);
    EXPECT_FALSE(director.needsRedraw()) << "no second frame to set anything up";
    gl::GlRenderer::PixelArea all = fresh.changedArea();
    EXPECT_EQ(all.x, 0);
    EXPECT_EQ(all.y, 0);
    EXPECT_EQ(all.width, kSize);
    EXPECT_EQ(all.height, kSize);

    a->setPosition(34, 28);
    std::vector<std::uint8_t> moved = drawWindow(fresh, root.get());
    EXPECT_LT(fresh.lastFrameStats().redrawnFraction, 0.5);
    gl::GlRenderer::PixelArea part = fresh.changedArea();
    // The tile's old and new places (design = window pixels here), y up.
    EXPECT_LE(part.x, 34 - 10 - 4 + 2);
    EXPECT_GE(part.x + part.width, 34 + 10 + 2);
    EXPECT_LE(part.y, 28 - 10);
    EXPECT_GE(part.y + part.height, 30 + 10);
    EXPECT_LT(part.width * part.height, kSize * kSize / 4);
    EXPECT_EQ(moved, drawWindow(*renderer_, root.get()));

    drawWindow(fresh, root.get());
    EXPECT_TRUE(fresh.changedArea().empty()) << "nothing changed, nothing to show";
}

INSTANTIATE_TEST_SUITE_P(BothKeptPictures, PartialRedrawModes, ::testing::Bool(),
                         PartialRedrawTest::modeName);

}  // namespace
}  // namespace rendertest
