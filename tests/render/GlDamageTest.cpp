// Which part of the frame a new render queue changes against the last one:
// the renderer redraws only that part, so a missed change stays on screen
// and a too-large one costs time. No GL context needed.

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "engine/backend/gl/GlDamage.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/RefPtr.h"
#include "engine/image/Texture.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/RenderQueue.h"

namespace {

using namespace engine;
using engine::gl::FrameDamage;

// Builds pairs of small scenes, turns each into a RenderQueue and checks what FrameDamage reports
// for the second after the first. A FrameDamage remembers the queue of its last update(), so the
// order of the calls is part of each test: the first call sets the base and the next one is
// measured against it. The answer is nothing, an area or the whole frame. Scenes hold plain
// texture pointers, so the RefPtr that picture() returns has to be kept for as long as the scene
// is queued.
RefPtr<Texture> picture() {
    Image image;
    image.initWithRgba(4, 4, std::vector<std::uint8_t>(4 * 4 * 4, 255));
    RefPtr<Texture> texture(Texture::createWithImage(image));
    AutoreleasePool::instance().drain();
    return texture;
}

/// A scene as a list of tiles; each case changes it and says what damage
/// that must give.
struct Tile {
    const Texture* texture = nullptr;
    float x = 0;
    float y = 0;
    float size = 10;
    // Becomes the alpha of the command's colour, so a fade changes the command but not its place.
    std::uint8_t opacity = 255;
};

struct Scene {
    std::vector<Tile> tiles;
    float clipThreshold = -1;  // >= 0: the tiles after the first are clipped
    std::vector<Vec2> line;    // a triangle after the tiles

    // Builds a new queue on each call and leaves the scene alone, so the same scene queued twice
    // gives two equal frames. Commands go in as tiles first, then the triangle, which lies outside
    // the clip.
    RenderQueue queue() const {
        RenderQueue q;
        for (std::size_t i = 0; i < tiles.size(); ++i) {
            // The clip opens before the second tile and has no mask commands of its own. With a
            // single tile it never opens, which is why endClip() below also asks for more than one
            // tile.
            if (i == 1 && clipThreshold >= 0) {
                q.beginClip(nullptr, clipThreshold, false);
                q.beginClipContent(nullptr);
            }
            const Tile& t = tiles[i];
            DrawCommand c;
            c.type = CommandType::Quad;
            c.texture = t.texture;
            c.program = GLProgramCache::getInstance().getDefaultProgram();
            c.transform = AffineTransform::translation(t.x, t.y);
            c.rect = Rect(0, 0, t.size, t.size);
            c.textureRect = Rect(0, 0, 4, 4);
            c.color = Color4B{255, 255, 255, t.opacity};
            q.add(c);
        }
        if (clipThreshold >= 0 && tiles.size() > 1) {
            q.endClip(nullptr);
        }
        if (line.size() == 3) {
            DrawCommand c;
            c.type = CommandType::Triangles;
            c.program = GLProgramCache::getInstance().getDefaultProgram();
            // Has to be read before appendVertices(), which moves the count on by three.
            c.firstVertex = q.vertexCount();
            c.vertexCount = 3;
            Vertex* v = q.appendVertices(3);
            for (int i = 0; i < 3; ++i) {
                v[i].position = line[static_cast<std::size_t>(i)];
                v[i].color = Color4B{255, 255, 255, 255};
            }
            q.add(c);
        }
        return q;
    }
};

TEST(FrameDamageTest, EachChangeDamagesWhatItTouches) {
    RefPtr<Texture> a = picture();
    RefPtr<Texture> b = picture();
    // The first tile is a 100 × 100 background under the others, so a result that took in
    // unchanged commands would show at once as a much larger area.
    const Scene base{
        {{a.get(), 0, 0, 100}, {a.get(), 10, 10}, {b.get(), 50, 50}, {a.get(), 80, 10}}, -1, {}};
    struct Case {
        std::string name;
        std::function<void(Scene&)> change;
        FrameDamage::Kind kind;
        Rect area;
    };
    // Areas are in design units. The moved tile covered x 10 to 20 and now covers 20 to 30, so the
    // damage is their union, 10 to 30. When a tile goes or comes, the ones behind it shift by one
    // place in the queue but must not count as changed.
    const std::vector<Case> cases = {
        {"nothing", [](Scene&) {}, FrameDamage::Kind::None, {}},
        {"a tile moves: old and new place", [](Scene& s) { s.tiles[1].x = 20; },
         FrameDamage::Kind::Area, Rect(10, 10, 20, 10)},
        {"a tile fades", [](Scene& s) { s.tiles[2].opacity = 100; }, FrameDamage::Kind::Area,
         Rect(50, 50, 10, 10)},
        {"a tile shows another picture", [&](Scene& s) { s.tiles[2].texture = a.get(); },
         FrameDamage::Kind::Area, Rect(50, 50, 10, 10)},
        {"a tile goes", [](Scene& s) { s.tiles.erase(s.tiles.begin() + 2); },
         FrameDamage::Kind::Area, Rect(50, 50, 10, 10)},
        {"a tile comes",
         [&](Scene& s) {
             s.tiles.insert(s.tiles.begin() + 2, {b.get(), 30, 60});
         },
         FrameDamage::Kind::Area, Rect(30, 60, 10, 10)},
        {"two changes: everything between them counts",
         [](Scene& s) {
             // Tiles 1 and 3 alone would span x 10 to 90 and y 10 to 20. The unchanged tile 2 lies
             // between them in the queue and reaches down the y range to 60, so the height
             // expected is 50, not 10.
             s.tiles[1].opacity = 0;
             s.tiles[3].opacity = 0;
         },
         FrameDamage::Kind::Area, Rect(10, 10, 80, 50)},
        {"the background changes", [](Scene& s) { s.tiles[0].opacity = 9; },
         FrameDamage::Kind::Area, Rect(0, 0, 100, 100)},
        {"a line appears",
         [](Scene& s) {
             // The damage is the triangle's bounding box: x 5 to 25 and y 5 to 45.
             s.line = {{5, 5}, {25, 5}, {5, 45}};
         },
         FrameDamage::Kind::Area, Rect(5, 5, 20, 40)},
        {"a clip comes: the whole frame",
         [](Scene& s) { s.clipThreshold = 0.5f; },
         FrameDamage::Kind::Whole,
         {}},
    };
    for (const Case& c : cases) {
        // A new one for each case, so no case is measured against the scene of the case before.
        // Its first update has nothing to compare with and reports the whole frame.
        FrameDamage damage;
        EXPECT_EQ(damage.update(base.queue()).kind, FrameDamage::Kind::Whole) << "first frame";
        Scene changed = base;
        c.change(changed);
        FrameDamage::Result result = damage.update(changed.queue());
        EXPECT_EQ(result.kind, c.kind) << c.name;
        // The area has a meaning only for this kind; the other rows of the table leave it empty.
        if (c.kind == FrameDamage::Kind::Area) {
            EXPECT_EQ(result.area, c.area) << c.name;
        }
    }
}

TEST(FrameDamageTest, AChangedClipAndAnInvalidatedPictureDamageTheWholeFrame) {
    RefPtr<Texture> a = picture();
    Scene clipped{{{a.get(), 0, 0}, {a.get(), 20, 20}}, 0.5f, {}};
    FrameDamage damage;
    damage.update(clipped.queue());
    EXPECT_EQ(damage.update(clipped.queue()).kind, FrameDamage::Kind::None);
    clipped.clipThreshold = 0.8f;
    // This call also makes the 0.8 scene the last frame. The next update gets an equal queue,
    // which would give None as above, so the Whole it reports comes from invalidate() alone.
    EXPECT_EQ(damage.update(clipped.queue()).kind, FrameDamage::Kind::Whole);
    damage.invalidate();
    EXPECT_EQ(damage.update(clipped.queue()).kind, FrameDamage::Kind::Whole);
}

TEST(FrameDamageTest, APictureMadeWhereAFreedOneWasIsANewPicture) {
    FrameDamage damage;
    RefPtr<Texture> first = picture();
    Scene scene{{{first.get(), 0, 0}}, -1, {}};
    damage.update(scene.queue());
    // The same address may come back for the next texture: only the
    // texture's identity may tell them apart.
    const std::uint64_t serial = first->getSerial();
    // Lets go of the first texture before the second is made, so that its memory can be used
    // again. The scene still has the old pointer here and must not be queued until it is replaced
    // below.
    first.reset();
    RefPtr<Texture> second = picture();
    scene.tiles[0].texture = second.get();
    EXPECT_NE(second->getSerial(), serial);
    // Place, size and colour are the same as before, so the picture is the only thing that can
    // cause this damage.
    EXPECT_EQ(damage.update(scene.queue()).kind, FrameDamage::Kind::Area);
}

}  // namespace
