// The GL renderer's batching, on the CPU: which commands share a draw call
// and what vertices they become. No GL context needed.

#include <gtest/gtest.h>

#include "engine/backend/gl/GlBatcher.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/RefPtr.h"
#include "engine/image/Texture.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/RenderQueue.h"

namespace {

using namespace engine;
using engine::gl::GlBatch;
using engine::gl::GlBatcher;
using engine::gl::GlDrawState;

// Fills a RenderQueue by hand, runs it through GlBatcher and checks the batches and vertices that
// come out. A test queues its commands, through quad() or directly, and then calls build(), which
// boils the batches down to a list of picture indices that one comparison can check. The batcher
// keeps its result, so finer checks read batches() and vertices() after build(). A callback with
// made-up texture and program numbers takes the place of GL. gtest makes a new fixture for each
// test, so queue and batcher start fresh.
class BatcherTest : public ::testing::Test {
  protected:
    void SetUp() override {
        for (int i = 0; i < 3; ++i) {
            Image image;
            image.initWithRgba(16, 8, std::vector<std::uint8_t>(16 * 8 * 4, 255));
            textures_.emplace_back(Texture::createWithImage(image));
        }
        // Drained only once the RefPtrs hold the textures, so they outlive the pool.
        AutoreleasePool::instance().drain();
    }

    void quad(int texture, float x, float y, float size = 10.0f) {
        DrawCommand c;
        c.type = CommandType::Quad;
        c.texture = textures_[static_cast<std::size_t>(texture)].get();
        c.program = GLProgramCache::getInstance().getDefaultProgram();
        c.transform = AffineTransform::translation(x, y);
        c.rect = Rect(0, 0, size, size);
        c.textureRect = Rect(0, 0, 16, 8);
        queue_.add(c);
    }

    /// The texture index of each draw batch, in drawing order.
    std::vector<int> build() {
        batcher_.build(
            queue_,
            [this](const DrawCommand& c) {
                GlDrawState s;
                for (std::size_t i = 0; i < textures_.size(); ++i) {
                    if (textures_[i].get() == c.texture) {
                        // Numbers start at 1, and the loop over the batches below takes the 1 off
                        // again to get the index.
                        s.texture = static_cast<unsigned>(i + 1);
                    }
                }
                s.program = 7;
                s.textureWidth = 16;
                s.textureHeight = 8;
                return s;
            },
            99, Size(100, 100));
        std::vector<int> order;
        for (const GlBatch& b : batcher_.batches()) {
            if (b.type == CommandType::Quad || b.type == CommandType::Triangles) {
                order.push_back(static_cast<int>(b.texture) - 1);
            } else {
                order.push_back(-1);  // a clip command
            }
        }
        return order;
    }

    std::vector<RefPtr<Texture>> textures_;
    RenderQueue queue_;
    GlBatcher batcher_;
};

// The tiles are 10 wide and 12 apart, so none overlap and each may join the earlier batch of its
// picture: four quads of six vertices in each.
TEST_F(BatcherTest, SideBySideTilesOfTwoPicturesMakeTwoBatches) {
    for (int i = 0; i < 8; ++i) {
        quad(i % 2, 12.0f * static_cast<float>(i), 0);
    }
    EXPECT_EQ(build(), (std::vector<int>{0, 1}));
    EXPECT_EQ(batcher_.batches()[0].vertexCount, 4u * 6u);
}

TEST_F(BatcherTest, OverlappingCommandsKeepPaintersOrder) {
    quad(0, 0, 0);
    quad(1, 5, 5);  // over the first
    quad(0, 8, 8);  // over the second: may not join the first batch
    quad(2, 50, 50);
    quad(1, 80, 80);  // overlaps nothing in between: joins the second batch
    // The last quad joins batch 1 although batches 2 and 3 were opened after it, because it covers
    // nothing in them. The third quad could not do the same with batch 0, as it would then be
    // painted under the second.
    EXPECT_EQ(build(), (std::vector<int>{0, 1, 0, 2}));
}

TEST_F(BatcherTest, EdgesThatOnlyTouchDoNotBlock) {
    quad(0, 0, 0);
    quad(1, 10, 0);
    // Spans x 20 to 30 and shares only the edge x = 20 with the quad before it, so it still joins
    // the first batch.
    quad(0, 20, 0);
    EXPECT_EQ(build(), (std::vector<int>{0, 1}));
}

TEST_F(BatcherTest, NothingMovesAcrossAClippingLevel) {
    quad(0, 0, 0);
    queue_.beginClip(nullptr, 0.8f, false);
    quad(1, 40, 40);  // the mask
    queue_.beginClipContent(nullptr);
    quad(0, 20, 20);
    queue_.endClip(nullptr);
    quad(0, 60, 0);
    // The quads do not overlap, so only the clip commands (-1) keep the three of picture 0 in
    // separate batches. The indices used below count in this list: 2 is the mask, 4 the clipped
    // content, 6 the quad after the clip.
    EXPECT_EQ(build(), (std::vector<int>{0, -1, 1, -1, 0, -1, 0}));
    const GlBatch& mask = batcher_.batches()[2];
    EXPECT_TRUE(mask.mask);
    EXPECT_EQ(mask.program, 99u);  // the alpha-threshold program
    EXPECT_FLOAT_EQ(mask.alphaThreshold, 0.8f);
    EXPECT_EQ(batcher_.batches()[4].clipDepth, 1u);
    EXPECT_EQ(batcher_.batches()[6].clipDepth, 0u);
}

TEST_F(BatcherTest, QuadVerticesAreInClipSpaceWithTheTopLeftTexelAtTheTop) {
    DrawCommand c;
    c.type = CommandType::Quad;
    c.texture = textures_[0].get();
    c.program = GLProgramCache::getInstance().getDefaultProgram();
    c.transform = AffineTransform::translation(50, 50);
    c.rect = Rect(0, 0, 50, 25);
    c.textureRect = Rect(4, 2, 8, 4);  // texels of a 16 × 8 picture
    c.color = Color4B{10, 20, 30, 40};
    queue_.add(c);
    build();
    const std::vector<gl::GlVertex>& v = batcher_.vertices();
    ASSERT_EQ(v.size(), 6u);
    // Bottom left: design (50, 50) is the centre of clip space; texel row 6.
    EXPECT_FLOAT_EQ(v[0].x, 0.0f);
    EXPECT_FLOAT_EQ(v[0].y, 0.0f);
    EXPECT_FLOAT_EQ(v[0].u, 0.25f);
    EXPECT_FLOAT_EQ(v[0].v, 0.75f);
    // Top right: design (100, 75); texel (12, 2).
    EXPECT_FLOAT_EQ(v[2].x, 1.0f);
    EXPECT_FLOAT_EQ(v[2].y, 0.5f);
    EXPECT_FLOAT_EQ(v[2].u, 0.75f);
    EXPECT_FLOAT_EQ(v[2].v, 0.25f);
    EXPECT_EQ(v[0].a, 40);
}

TEST_F(BatcherTest, TriangleColoursAreTintedByTheCommand) {
    // Read before the append, so it is the index of the first of the three new vertices.
    std::uint32_t first = queue_.vertexCount();
    Vertex* v = queue_.appendVertices(3);
    v[0] = Vertex{Vec2(0, 0), Color4B{255, 128, 0, 255}, Vec2()};
    v[1] = Vertex{Vec2(10, 0), Color4B{255, 128, 0, 255}, Vec2()};
    v[2] = Vertex{Vec2(0, 10), Color4B{255, 128, 0, 255}, Vec2()};
    DrawCommand c;
    c.type = CommandType::Triangles;
    c.program = GLProgramCache::getInstance().getDefaultProgram();
    c.firstVertex = first;
    c.vertexCount = 3;
    c.color = Color4B{255, 255, 255, 128};
    queue_.add(c);
    build();
    ASSERT_EQ(batcher_.vertices().size(), 3u);
    // Each channel is vertex times command over 255: green 128 · 255 / 255 stays 128 and alpha 255
    // · 128 / 255 becomes 128. Green is not multiplied by the alpha, which would give about 64.
    EXPECT_EQ(batcher_.vertices()[0].g, 128);
    EXPECT_EQ(batcher_.vertices()[0].a, 128);
}

}  // namespace
