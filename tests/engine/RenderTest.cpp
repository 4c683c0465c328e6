// What a frame draws: the render queue from the scene graph, as the
// headless renderer records it.
#include <gtest/gtest.h>

#include <cmath>

#include "EngineTestSupport.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"

namespace engine::test {
namespace {

// Sets up small scenes, runs a frame and checks what the headless renderer recorded. Some tests
// look at whole pictures, with their bounds, texels, opacity and order; others read the raw
// commands and vertices of the last frame's queue, where geometry and clipping show. Changes to a
// node reach the records only through a further frame, so the tests call frame() between a change
// and its check.
class RenderTest : public EngineTest {
  protected:
    // Adds to the running scene unless a parent is given. The position is in the parent's space
    // and z orders the sprite among that parent's children only.
    Sprite* sprite(const char* file, Vec2 at, int z = 0, Node* parent = nullptr) {
        Sprite* s = Sprite::create(file);
        EXPECT_NE(s, nullptr) << file;
        s->setPosition(at);
        (parent != nullptr ? parent : scene())->addChild(s, z);
        return s;
    }
};

TEST_F(RenderTest, PicturesAreDrawnWhereInWhichOrderAndWithWhatOpacity) {
    Node* group = Node::create();
    group->setPosition(100, 100);
    group->setOpacity(128);
    // The z values 2 and -1 of the two sprites count only inside the group. The group as a whole
    // stands at 1, so the bar at 0 in the scene is drawn before both, even before the one at -1.
    scene()->addChild(group, 1);
    Sprite* tile = sprite("images/tile_64.png", Vec2(0, 0), 2, group);
    Sprite* behind = sprite("images/head_80.png", Vec2(10, 0), -1, group);
    sprite("images/bar_100x40.png", Vec2(360, 640), 0);
    tile->setColor(Color3B{255, 0, 0});
    frame();
    auto pics = renderer().visiblePictures();
    ASSERT_EQ(pics.size(), 3u);
    EXPECT_EQ(pics[0].texture, "images/bar_100x40.png");  // scene child z 0
    EXPECT_EQ(pics[1].texture, "images/head_80.png");     // z −1 inside group at z 1
    EXPECT_EQ(pics[2].texture, "images/tile_64.png");
    // The tile is centred on the group's origin at (100, 100), and half of 64 is 32, so its corner
    // lies at 68. Its opacity of 128 is the group's, passed down to a child that set none itself.
    EXPECT_EQ(pics[2].bounds, Rect(68, 68, 64, 64));
    EXPECT_EQ(pics[2].centre, Vec2(100, 100));
    EXPECT_EQ(pics[2].opacity, 128);
    EXPECT_EQ(pics[2].color, (Color3B{255, 0, 0}));
    EXPECT_EQ(pics[1].node, behind);
    EXPECT_EQ(pics[2].program, GLProgramCache::getInstance().getDefaultProgram());
    EXPECT_EQ(renderer().framesDrawn(), 2u);
}

TEST_F(RenderTest, HiddenSubtreesAndEmptySpritesDrawNothing) {
    Node* parent = Node::create();
    scene()->addChild(parent);
    sprite("images/tile_64.png", Vec2(0, 0), 0, parent);
    Sprite* empty = Sprite::create();
    scene()->addChild(empty);
    // The child's own flag stays visible; hiding the parent is enough to drop the whole subtree.
    // Once the parent shows again the count is 1 and not 2, because the sprite without picture or
    // rectangle still adds no command.
    parent->setVisible(false);
    frame();
    EXPECT_EQ(renderer().drawCount(), 0u);
    parent->setVisible(true);
    frame();
    EXPECT_EQ(renderer().drawCount(), 1u);
}

TEST_F(RenderTest, TextureRemovedAndZeroRectangleDrawNothing) {
    // The empty tile: texture removed, rectangle zero.
    Sprite* s = sprite("images/tile_64.png", Vec2(50, 50));
    // The cast picks the overload that takes a texture, as setTexture also accepts a file name.
    s->setTexture(static_cast<Texture*>(nullptr));
    frame();
    auto pics = renderer().visiblePictures();
    ASSERT_EQ(pics.size(), 1u);  // no texture, but a rectangle: a plain quad
    EXPECT_EQ(pics[0].texture, "");
    s->setTextureRect(Rect());
    frame();
    EXPECT_EQ(renderer().drawCount(), 0u);
    EXPECT_EQ(s->getContentSize(), Size(0, 0));
    // Loading by file name also sets the rectangle to the whole new picture, 80 × 80, replacing
    // the zero one set above.
    ASSERT_TRUE(s->setTexture("images/head_80.png"));
    frame();
    ASSERT_TRUE(renderer().isVisible("images/head_80.png"));
    EXPECT_EQ(renderer().findVisible("images/head_80.png")->textureRect, Rect(0, 0, 80, 80));
    LogCapture capture;
    // A failed load doesn't keep the previous picture: the call returns false, the file is logged
    // and the sprite draws nothing in the next frame.
    EXPECT_FALSE(s->setTexture("images/missing.png"));
    EXPECT_TRUE(capture.contains("images/missing.png"));
    frame();
    EXPECT_EQ(renderer().drawCount(), 0u);
}

TEST_F(RenderTest, SpriteOfAMissingPictureIsNullAndLogged) {
    LogCapture capture;
    EXPECT_EQ(Sprite::create("images/nope.png"), nullptr);
    EXPECT_TRUE(capture.contains("images/nope.png"));
}

TEST_F(RenderTest, TransparentPicturesAreDrawnButNotVisible) {
    Sprite* s = sprite("images/tile_64.png", Vec2(0, 0));
    s->setOpacity(0);
    frame();
    // pictures() lists what was submitted, including opacity 0, while the visible queries leave
    // such pictures out.
    EXPECT_EQ(renderer().pictures().size(), 1u);
    EXPECT_FALSE(renderer().isVisible("images/tile_64.png"));
}

TEST_F(RenderTest, DrawNodeSegmentsBecomeOneGeometryCommand) {
    DrawNode* line = DrawNode::create();
    EXPECT_FLOAT_EQ(line->getLineWidth(), 2.0f);
    scene()->addChild(line, 9);
    Color4F yellow{249 / 255.0f, 254 / 255.0f, 14 / 255.0f, 1.0f};
    // The width argument is the distance from the line to either edge, so 6 gives a band of 12.
    line->drawSegment(Vec2(0, 0), Vec2(100, 0), 6.0f, yellow);
    line->drawSegment(Vec2(100, 0), Vec2(100, 50), 6.0f, yellow);
    line->drawSegment(Vec2(100, 50), Vec2(0, 50), 6.0f, yellow);
    ASSERT_EQ(line->getSegments().size(), 3u);
    frame();
    ASSERT_EQ(renderer().geometryCount(), 1u);
    const auto& queue = renderer().lastFrame();
    const DrawCommand& c = queue.commands()[0];
    EXPECT_EQ(c.type, CommandType::Triangles);
    EXPECT_EQ(c.vertexCount % 3, 0u);
    // The band is 12 wide: every vertex lies within 6 of the path.
    float minY = 1e9f, maxY = -1e9f;
    // Vertices of a frame share one array, so a command's own run starts at firstVertex and must
    // be indexed from there.
    for (std::uint32_t i = 0; i < c.vertexCount; ++i) {
        const Vertex& v = queue.vertices()[c.firstVertex + i];
        minY = std::min(minY, v.position.y);
        maxY = std::max(maxY, v.position.y);
        EXPECT_EQ(v.color, (Color4B{249, 254, 14, 255}));
    }
    // The lowest segment runs along y = 0 and the highest along y = 50; with 6 on either side the
    // extremes are -6 and 56.
    EXPECT_NEAR(minY, -6.0f, 1e-3f);
    EXPECT_NEAR(maxY, 56.0f, 1e-3f);
    line->clear();
    frame();
    EXPECT_EQ(renderer().geometryCount(), 0u);
    EXPECT_TRUE(line->getSegments().empty());
}

TEST_F(RenderTest, BarProgressShowsThePartOfTheSpriteItsPercentageSays) {
    Sprite* s = Sprite::create("images/bar_100x40.png");
    ProgressTimer* bar = ProgressTimer::create(s);
    bar->setType(ProgressTimer::Type::Bar);
    // Midpoint x = 0 fixes the left edge and the rate (1, 0) lets the percentage act on the width
    // alone, so the bar keeps its full height and grows to the right.
    bar->setMidpoint(Vec2(0, 0.5f));
    bar->setBarChangeRate(Vec2(1, 0));
    bar->setPosition(200, 300);  // anchor at its centre
    scene()->addChild(bar);
    struct Case {
        float percent;
        Rect bounds;
        Rect texels;
    };
    // With its centre at (200, 300) the 100 × 40 bar starts at x = 150, y = 280. At 25 % it is 25
    // wide and shows the first 25 texel columns, so the picture is cut and not squeezed. 150 %
    // gives the same result as 100 %.
    for (Case c : {Case{0, Rect(), Rect()}, Case{25, Rect(150, 280, 25, 40), Rect(0, 0, 25, 40)},
                   Case{80, Rect(150, 280, 80, 40), Rect(0, 0, 80, 40)},
                   Case{100, Rect(150, 280, 100, 40), Rect(0, 0, 100, 40)},
                   Case{150, Rect(150, 280, 100, 40), Rect(0, 0, 100, 40)}}) {
        SCOPED_TRACE(c.percent);
        bar->setPercentage(c.percent);
        frame();
        auto found = renderer().findVisible("images/bar_100x40.png");
        if (c.percent == 0) {
            EXPECT_FALSE(found.has_value());
            continue;
        }
        ASSERT_TRUE(found.has_value());
        EXPECT_EQ(found->bounds, c.bounds);
        EXPECT_EQ(found->textureRect, c.texels);
    }
    // A bar growing from the top down (midpoint at the top, rate (0, 1)).
    bar->setMidpoint(Vec2(0.5f, 1));
    // The full bar spans y from 280 to 320. Half of its height is 20, held at the top, so the quad
    // starts at y = 300, while its texels start at row 0.
    bar->setBarChangeRate(Vec2(0, 1));
    bar->setPercentage(50);
    frame();
    auto top = renderer().findVisible("images/bar_100x40.png");
    ASSERT_TRUE(top.has_value());
    EXPECT_EQ(top->bounds, Rect(150, 300, 100, 20));
    EXPECT_EQ(top->textureRect, Rect(0, 0, 100, 20));  // texel rows start at the top
}

TEST_F(RenderTest, RadialProgressSweepsClockwiseFromTwelve) {
    Sprite* s = Sprite::create("images/tile_64.png");
    ProgressTimer* timer = ProgressTimer::create(s);
    scene()->addChild(timer);
    struct Case {
        float percent;
        float area;  // of the 64 × 64 square around its centre
        Vec2 end;    // where the sweep stops on the edge
    };
    const float tan36 = std::tan(36.0f * 3.14159265f / 180.0f);
    // 12.5 % is 45 degrees, an eighth of 4096 = 512, ending in the top right corner. 60 % is 216
    // degrees, 36 past the bottom centre: 32 · tan 36° is about 23.25, so the sweep ends at x =
    // 8.75 on the bottom edge, and the area is 2048 plus a triangle of 372, about 2420.
    for (Case c : {Case{12.5f, 512, {64, 64}}, Case{25, 1024, {64, 32}}, Case{50, 2048, {32, 0}},
                   Case{60, 512 + 1024 + 16 * (32 + 32 * tan36), {32 - 32 * tan36, 0}},
                   Case{100, 4096, {32, 64}}}) {
        SCOPED_TRACE(c.percent);
        timer->setPercentage(c.percent);
        frame();
        ASSERT_EQ(renderer().geometryCount(), 1u);
        const auto& q = renderer().lastFrame();
        const DrawCommand& cmd = q.commands()[0];
        float area = 0;
        for (std::uint32_t i = 0; i < cmd.vertexCount; i += 3) {
            Vec2 a = q.vertices()[cmd.firstVertex + i].position;
            Vec2 b = q.vertices()[cmd.firstVertex + i + 1].position;
            Vec2 d = q.vertices()[cmd.firstVertex + i + 2].position;
            // Half the cross product of two sides is a triangle's area; the absolute value makes
            // the winding irrelevant. The sum equals the swept area only while the triangles don't
            // overlap, so an overlap would show as too large a value.
            area += std::fabs((b.x - a.x) * (d.y - a.y) - (d.x - a.x) * (b.y - a.y)) / 2;
        }
        EXPECT_NEAR(area, c.area, 0.5f);
        // The check relies on the order of the vertices: the last one of the last triangle is the
        // point where the sweep stops. At 100 % that is the top centre again, (32, 64).
        Vec2 end = q.vertices()[cmd.firstVertex + cmd.vertexCount - 1].position;
        EXPECT_NEAR(end.x, c.end.x, 1e-3f);
        EXPECT_NEAR(end.y, c.end.y, 1e-3f);
    }
}

TEST_F(RenderTest, ClippingNodeWrapsItsChildrenInAStencilPass) {
    Sprite* stencil = Sprite::create("images/head_80.png");
    ClippingNode* clip = ClippingNode::create(stencil);
    clip->setAlphaThreshold(0.8f);
    clip->setPosition(300, 300);
    scene()->addChild(clip);
    Sprite* head = Sprite::create("images/tile_64.png");
    clip->addChild(head);
    sprite("images/bar_100x40.png", Vec2(0, 0), 1);  // after the clip
    frame();
    const auto& cmds = renderer().lastFrame().commands();
    // The six are the start of the clip, the stencil drawn as a mask, the switch to content, the
    // child, the end of the clip and the bar. The mask has to be complete before the content that
    // is tested against it.
    ASSERT_EQ(cmds.size(), 6u);
    EXPECT_EQ(cmds[0].type, CommandType::ClipBegin);
    EXPECT_FLOAT_EQ(cmds[0].alphaThreshold, 0.8f);
    EXPECT_FALSE(cmds[0].inverted);
    EXPECT_TRUE(cmds[1].mask);
    EXPECT_EQ(cmds[2].type, CommandType::ClipContent);
    EXPECT_EQ(cmds[3].clipDepth, 1);
    EXPECT_FALSE(cmds[3].mask);
    EXPECT_EQ(cmds[4].type, CommandType::ClipEnd);
    EXPECT_EQ(cmds[5].clipDepth, 0);
    auto pics = renderer().visiblePictures();
    ASSERT_EQ(pics.size(), 2u);  // the mask is never seen
    EXPECT_EQ(pics[0].texture, "images/tile_64.png");
    EXPECT_EQ(pics[0].clipDepth, 1);
    EXPECT_EQ(pics[0].centre, Vec2(300, 300));
    EXPECT_EQ(pics[1].texture, "images/bar_100x40.png");
    EXPECT_EQ(pics[1].clipDepth, 0);
}

// The stencil isn't added as a child, so the clipping node itself has to pass on entering and
// leaving the scene; otherwise actions on the stencil would never advance.
TEST_F(RenderTest, StencilActionsRunWithTheClippingNode) {
    Sprite* stencil = Sprite::create("images/head_80.png");
    ClippingNode* clip = ClippingNode::create(stencil);
    EXPECT_FALSE(stencil->isRunning());
    scene()->addChild(clip);
    EXPECT_TRUE(stencil->isRunning());
    clip->removeFromParent();
    EXPECT_FALSE(stencil->isRunning());
}

TEST_F(RenderTest, SteadyFramesReuseTheQueue) {
    // The mixed z orders 0, 1 and 2 give the scene children to sort, so the reuse is checked with
    // sorting involved.
    for (int i = 0; i < 20; ++i) {
        Sprite* s = sprite("images/tile_64.png", Vec2(i * 10.0f, 0));
        s->setLocalZOrder(i % 3);
    }
    frame();
    // The first frame lets the command array grow to its size. The same address after five more
    // frames means that the array wasn't allocated again in between.
    const void* data = renderer().lastFrame().commands().data();
    frames(5);
    EXPECT_EQ(renderer().lastFrame().commands().data(), data);
    EXPECT_EQ(renderer().drawCount(), 20u);
}

}  // namespace
}  // namespace engine::test
