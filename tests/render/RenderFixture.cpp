/*
 * Supplies what the render tests share: one window and its renderer, drawing a scene into an
 * image, judging that image, and small textures built in memory. A test's set-up borrows the
 * renderer from the window and installs it in the Director. Drawing then goes from node tree to
 * render queue to image, which can be probed pixel by pixel or compared whole with a stored PNG.
 * Setting an environment variable turns that comparison into a rewrite of the stored file.
 */
#include "RenderFixture.h"

#include <cmath>
#include <cstdio>
#include <cstdlib>

#include "engine/backend/gl/PngWriter.h"
#include "engine/base/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/RenderQueue.h"

namespace rendertest {

using namespace engine;

std::string sourceDir() {
    return MIVO_RENDER_TEST_DIR;
}

sdl::SdlWindow* window() {
    // The initialiser runs on the first call only, and a null result is kept as well, so a failed
    // creation is not tried again by later tests.
    static std::unique_ptr<sdl::SdlWindow> instance = [] {
        sdl::SdlWindowOptions options;
        options.title = "render tests";
        options.width = 128;
        options.height = 128;
        options.hidden = true;
        options.vsync = false;
        return sdl::SdlWindow::create(options);
    }();
    return instance.get();
}

void RenderTest::SetUp() {
    sdl::SdlWindow* w = window();
    if (w == nullptr) {
        // GTEST_SKIP returns from here, so the pointer is not dereferenced below.
        GTEST_SKIP() << "no OpenGL context here (see the log line above)";
    }
    renderer_ = &w->getRenderer();
    Director::getInstance().setRenderer(renderer_);
    FileUtils::getInstance().setResourceRoot(MIVO_RESOURCE_DIR);
}

void RenderTest::TearDown() {
    AutoreleasePool::instance().drain();
}

// Visiting the tree only fills the queue; the drawing happens in renderToImage. The check is an
// EXPECT because gtest's ASSERT macros need a void function, so after a failure the image is still
// returned.
Image RenderTest::render(Node* root, Size size, Color4B background) {
    RenderQueue queue;
    root->visit(queue, AffineTransform::identity(), 255);
    renderer_->setClearColor(background);
    Image image;
    EXPECT_TRUE(renderer_->renderToImage(queue, size, image));
    return image;
}

Color4B pixelAt(const Image& image, int x, int y) {
    // Rows are stored top first while y counts upwards: in a picture 128 high, y = 0 reads row 127
    // and y = 127 reads row 0. The point must lie inside the image.
    int row = static_cast<int>(image.getHeight()) - 1 - y;
    const std::uint8_t* p = &image.getPixels()[(static_cast<std::size_t>(row) * image.getWidth() +
                                                static_cast<std::size_t>(x)) *
                                               4];
    return {p[0], p[1], p[2], p[3]};
}

bool near(Color4B a, Color4B b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance &&
           std::abs(a.b - b.b) <= tolerance && std::abs(a.a - b.a) <= tolerance;
}

void RenderTest::expectMatchesReference(const Image& image, const std::string& name) {
    std::string path = sourceDir() + "/reference/" + name + ".png";
    const char* update = std::getenv("MIVO_UPDATE_REFERENCE");
    // Only the first character counts, so an unset or empty variable, or "0", still compares.
    if (update != nullptr && *update == '1') {
        std::string error;
        ASSERT_TRUE(gl::writePng(path, image, error)) << error;
        return;
    }
    Image reference;
    ASSERT_TRUE(reference.initWithFile(path))
        << "no reference picture " << path << " (MIVO_UPDATE_REFERENCE=1 makes it)";
    // The loop below uses one index for both buffers, so the sizes have to agree first.
    ASSERT_EQ(reference.getWidth(), image.getWidth());
    ASSERT_EQ(reference.getHeight(), image.getHeight());
    // Rasterisers differ by a little at edges: count the pixels off by more
    // than a few steps, and allow a small share of them.
    const std::vector<std::uint8_t>& a = image.getPixels();
    const std::vector<std::uint8_t>& b = reference.getPixels();
    std::size_t bad = 0;
    double total = 0.0;
    for (std::size_t i = 0; i < a.size(); i += 4) {
        int worst = 0;
        for (std::size_t c = 0; c < 4; ++c) {
            int d = std::abs(static_cast<int>(a[i + c]) - static_cast<int>(b[i + c]));
            worst = std::max(worst, d);
            total += d;
        }
        // A pixel counts once, by its worst channel: 24 steps off still passes, 25 does not.
        bad += worst > 24 ? 1 : 0;
    }
    std::size_t pixels = a.size() / 4;
    double meanDiff = total / static_cast<double>(a.size());
    // At most one pixel in 200 may be bad: of 128 × 128 = 16384, 81 pass and 82 fail. The mean
    // catches a slight shift everywhere, such as each channel off by 3, which yields no bad
    // pixels.
    bool ok = bad * 200 <= pixels && meanDiff <= 2.0;
    if (!ok) {
        std::string error;
        gl::writePng("render-actual-" + name + ".png", image, error);
    }
    EXPECT_TRUE(ok) << name << ": " << bad << " of " << pixels << " pixels differ, mean difference "
                    << meanDiff << " (picture written to render-actual-" << name << ".png)";
}

namespace {

Texture* fromPixels(int width, int height, std::vector<std::uint8_t> pixels) {
    Image image;
    image.initWithRgba(static_cast<std::uint32_t>(width), static_cast<std::uint32_t>(height),
                       std::move(pixels));
    return Texture::createWithImage(image);
}

}  // namespace

Texture* quadrantPicture(int size) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Here y counts down from the top row, unlike in pixelAt. An odd size gives the extra
            // row and column to the bottom and right: size 5 splits 2 and 3.
            bool top = y < size / 2;
            bool left = x < size / 2;
            Color4B c = top ? (left ? Color4B{230, 30, 30, 255} : Color4B{30, 200, 40, 255})
                            : (left ? Color4B{40, 60, 230, 255} : Color4B{240, 220, 30, 255});
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
            p[3] = c.a;
        }
    }
    return fromPixels(size, size, std::move(px));
}

Texture* discPicture(int size, float inner, float outer) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(size) * size * 4);
    float centre = static_cast<float>(size) / 2.0f;
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            // Measured from the pixel's centre, which keeps the disc symmetric: at size 8, pixels
            // 3 and 4 both lie 0.5 from the middle.
            float r = std::hypot(static_cast<float>(x) + 0.5f - centre,
                                 static_cast<float>(y) + 0.5f - centre);
            std::uint8_t a = r <= inner ? 255 : r <= outer ? 128 : 0;
            std::uint8_t* p = &px[(static_cast<std::size_t>(y) * size + x) * 4];
            // The colour stays white even where alpha is 0, so alpha alone carries the shape.
            p[0] = p[1] = p[2] = 255;
            p[3] = a;
        }
    }
    return fromPixels(size, size, std::move(px));
}

Texture* solidPicture(int width, int height, Color4B color) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(width) * height * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = color.r;
        px[i + 1] = color.g;
        px[i + 2] = color.b;
        px[i + 3] = color.a;
    }
    return fromPixels(width, height, std::move(px));
}

}  // namespace rendertest
