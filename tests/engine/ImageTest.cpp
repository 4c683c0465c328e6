// PNG/JPEG decoding with limits, the resource root, and the texture cache.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "EngineTestSupport.h"
#include "engine/image/Image.h"
#include "engine/scene/DecodeAhead.h"
#include "engine/scene/Sprite.h"

namespace engine::test {
namespace {

// EXPECT is used because a gtest ASSERT cannot stand in a function that returns a value. After a
// failed read the test therefore carries on with whatever is in `bytes`.
std::vector<std::uint8_t> readData(const std::string& name) {
    std::vector<std::uint8_t> bytes;
    EXPECT_EQ(FileUtils::getInstance().readFile(name, bytes), FileError::None) << name;
    return bytes;
}

// gtest builds a new fixture for each test, so the engine is started before and stopped after
// every one of them.
class ImageTest : public EngineTest {};

TEST_F(ImageTest, DecodesPngAndJpegKindsToRgba) {
    struct Case {
        const char* file;
        std::uint32_t w, h;
        ImageFormat format;
        std::uint8_t r, g, b, a;  // first pixel
    };
    // The sources are palette, grey and colour files, yet each must come out as four bytes a
    // pixel: the grey PNG's 128 becomes 128, 128, 128 with alpha 255.
    const Case cases[] = {
        {"images/rgba_4x2.png", 4, 2, ImageFormat::Png, 255, 0, 0, 255},
        {"images/palette_3x3.png", 3, 3, ImageFormat::Png, 1, 1, 1, 255},
        {"images/gray_5x7.png", 5, 7, ImageFormat::Png, 128, 128, 128, 255},
        {"images/white_8x6.jpg", 8, 6, ImageFormat::Jpeg, 250, 250, 250, 255},
        {"images/gray_9x4.jpg", 9, 4, ImageFormat::Jpeg, 100, 100, 100, 255},
        {"images/prog_16.jpg", 16, 16, ImageFormat::Jpeg, 0, 128, 255, 255},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.file);
        Image image;
        ASSERT_TRUE(image.initWithFile(c.file)) << imageErrorText(image.getError());
        EXPECT_EQ(image.getFormat(), c.format);
        EXPECT_EQ(image.getWidth(), c.w);
        EXPECT_EQ(image.getHeight(), c.h);
        // An ASSERT, because the first four bytes are indexed next. For the 4 x 2 picture the size
        // is 4 * 2 * 4 = 32 bytes.
        ASSERT_EQ(image.getPixels().size(), c.w * c.h * 4);
        const auto& p = image.getPixels();
        // JPEG is lossy, so colours may be off by 2. Alpha is compared exactly: JPEG stores none
        // and must decode as opaque.
        EXPECT_NEAR(p[0], c.r, 2);
        EXPECT_NEAR(p[1], c.g, 2);
        EXPECT_NEAR(p[2], c.b, 2);
        EXPECT_EQ(p[3], c.a);
    }
}

TEST_F(ImageTest, RowsRunTopFirstWithStraightAlpha) {
    Image image;
    ASSERT_TRUE(image.initWithFile("images/rgba_4x2.png"));
    // A row of four pixels takes 16 bytes, so offset 16 is the start of the second row.
    // Bottom-first rows would put the opaque red of the top row there.
    const auto& p = image.getPixels();
    // Second row, first pixel: blue at half alpha, not premultiplied.
    EXPECT_EQ(p[16 + 0], 0);
    // With premultiplied alpha this would be 255 * 128 / 255 = 128.
    EXPECT_EQ(p[16 + 2], 255);
    EXPECT_EQ(p[16 + 3], 128);
}

TEST_F(ImageTest, BrokenTruncatedAndForeignDataAreErrors) {
    const std::vector<std::uint8_t> png = readData("images/rgba_4x2.png");
    const std::vector<std::uint8_t> jpg = readData("images/white_8x6.jpg");
    // The vector is taken by value, so the intact file can be cut again for the next case.
    auto cut = [](std::vector<std::uint8_t> v, std::size_t keep) {
        v.resize(keep);
        return v;
    };
    auto flip = [](std::vector<std::uint8_t> v, std::size_t at) {
        // XOR with 0xFF inverts all eight bits, so the byte is sure to change whatever it was.
        v[at] ^= 0xFF;
        return v;
    };
    struct Case {
        const char* what;
        std::vector<std::uint8_t> bytes;
        ImageError error;
    };
    // Offset 29 is where the header's checksum starts: 8 bytes of signature, 4 of length, 4 of
    // type and 13 of header data come before it. Cutting 16 bytes removes the 12-byte end chunk
    // and 4 bytes of the chunk before it, so that damage comes late in the file.
    const Case cases[] = {
        {"empty", {}, ImageError::NoData},
        {"text",
         {'h', 'e', 'l', 'l', 'o', ' ', 'w', 'o', 'r', 'l', 'd'},
         ImageError::UnknownFormat},
        {"png signature only", cut(png, 8), ImageError::Corrupt},
        {"png half", cut(png, png.size() / 2), ImageError::Corrupt},
        {"png cut inside its data", cut(png, png.size() - 16), ImageError::Corrupt},
        {"png header crc broken", flip(png, 29), ImageError::Corrupt},
        {"jpeg marker only", cut(jpg, 3), ImageError::Corrupt},
        {"jpeg header only", cut(jpg, 200), ImageError::Corrupt},
        {"jpeg truncated scan", cut(jpg, jpg.size() - 20), ImageError::Corrupt},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        Image image;
        // The empty case passes a size of 0 with a pointer that may be null, and has to be
        // reported as missing data, not as an unknown format.
        EXPECT_FALSE(image.initWithData(c.bytes.data(), c.bytes.size()));
        EXPECT_EQ(image.getError(), c.error) << imageErrorText(image.getError());
        EXPECT_FALSE(image.isValid());
        // A file cut halfway may have yielded some rows already; a failed image must not expose
        // them.
        EXPECT_TRUE(image.getPixels().empty());
    }
}

TEST_F(ImageTest, LimitsRefuseBeforeDecoding) {
    // 4097 x 1 is fewer pixels than the 80 x 80 picture that other tests load under the same
    // default limits, so it is the length of a side that is refused here, although the error is
    // called TooManyPixels.
    for (const char* file : {"images/wide_4097x1.png", "images/wide_4097x8.jpg"}) {
        SCOPED_TRACE(file);
        Image image;
        EXPECT_FALSE(image.initWithFile(file));
        EXPECT_EQ(image.getError(), ImageError::TooManyPixels);
    }
    std::vector<std::uint8_t> png = readData("images/rgba_4x2.png");
    ImageLimits tight;
    // One byte below the file's size. The limit must hold for data in memory and for a file read
    // by name.
    tight.maxBytes = png.size() - 1;
    Image image;
    EXPECT_FALSE(image.initWithData(png.data(), png.size(), tight));
    EXPECT_EQ(image.getError(), ImageError::DataTooLarge);
    EXPECT_FALSE(image.initWithFile("images/rgba_4x2.png", tight));
    EXPECT_EQ(image.getError(), ImageError::DataTooLarge);
    // A file of exactly maxBytes passes the byte limit, so the refusal now comes from the width, 4
    // against 3.
    tight.maxBytes = png.size();
    tight.maxWidth = 3;
    EXPECT_FALSE(image.initWithData(png.data(), png.size(), tight));
    EXPECT_EQ(image.getError(), ImageError::TooManyPixels);
    // The default data limit is 8 MiB.
    std::vector<std::uint8_t> big(8u * 1024u * 1024u + 1u, 0);
    // This is the first byte of a PNG signature, followed by zeros that make no picture. The size
    // must be what is reported, and the array is one byte past 8,388,608.
    big[0] = 0x89;
    EXPECT_FALSE(image.initWithData(big.data(), big.size()));
    EXPECT_EQ(image.getError(), ImageError::DataTooLarge);
}

Image solid(std::uint32_t w, std::uint32_t h, std::uint8_t r, std::uint8_t g, std::uint8_t b,
            std::uint8_t a) {
    // Widening `w` first makes the whole product a std::size_t, so it is not computed in 32 bits
    // where std::size_t is wider.
    std::vector<std::uint8_t> rgba(std::size_t{w} * h * 4);
    for (std::size_t i = 0; i < rgba.size(); i += 4) {
        rgba[i] = r;
        rgba[i + 1] = g;
        rgba[i + 2] = b;
        rgba[i + 3] = a;
    }
    Image image;
    EXPECT_TRUE(image.initWithRgba(w, h, std::move(rgba)));
    return image;
}

TEST_F(ImageTest, ScaleDownToFitKeepsTheAspectWithinTheBox) {
    struct Case {
        std::uint32_t w, h;        // before
        std::uint32_t fitW, fitH;  // the box
        std::uint32_t outW, outH;  // after
        bool scaled;
    };
    // One factor, from the tighter side, applies to both sides. 1000 x 250 shrinks by 0.256 to 256
    // x 64; 300 x 100 in a 256 x 50 box is halved to 150 x 50, since 0.5 is less than 0.853. 10 x
    // 3000 would be 0.85 pixels wide and is held at 1.
    const Case cases[] = {
        {256, 256, 256, 256, 256, 256, false},  // at the box
        {257, 256, 256, 256, 256, 255, true},   // one past
        {512, 512, 256, 256, 256, 256, true},
        {1000, 250, 256, 256, 256, 64, true},
        {10, 3000, 256, 256, 1, 256, true},  // never below one pixel
        {20000, 1, 256, 256, 256, 1, true},
        {300, 100, 256, 50, 150, 50, true},  // the tighter side decides
        {4, 4, 0, 0, 4, 4, false},           // no box: unchanged
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.w) + "x" + std::to_string(c.h));
        Image image = solid(c.w, c.h, 10, 20, 30, 255);
        // The result tells whether anything changed: a picture already inside the box gives false
        // and keeps its size.
        EXPECT_EQ(image.scaleDownToFit(c.fitW, c.fitH), c.scaled);
        EXPECT_EQ(image.getWidth(), c.outW);
        EXPECT_EQ(image.getHeight(), c.outH);
        ASSERT_EQ(image.getPixels().size(), std::size_t{c.outW} * c.outH * 4);
        // Averaging equal pixels must give back the same value, so rounding may not shift the
        // first red or the last alpha.
        EXPECT_EQ(image.getPixels()[0], 10);
        EXPECT_EQ(image.getPixels().back(), 255);
    }
    // An image that was never filled has no sides to scale and must answer false.
    Image empty;
    EXPECT_FALSE(empty.scaleDownToFit(1, 1));
}

TEST_F(ImageTest, ScaleDownAveragesAndTransparentPixelsLendNoColour) {
    // Left half opaque red, right half fully transparent green, 4 × 2 → 2 × 1
    // would keep them apart; 4 × 2 → 1 × 1 mixes them.
    std::vector<std::uint8_t> rgba;
    for (int y = 0; y < 2; ++y) {
        for (int x = 0; x < 4; ++x) {
            bool left = x < 2;
            rgba.insert(rgba.end(), {static_cast<std::uint8_t>(left ? 255 : 0),
                                     static_cast<std::uint8_t>(left ? 0 : 255), 0,
                                     static_cast<std::uint8_t>(left ? 255 : 0)});
        }
    }
    Image halves;
    ASSERT_TRUE(halves.initWithRgba(4, 2, rgba));
    // Scaling changes the image in place, so the copy is taken first and both reductions start
    // from the same 4 x 2 pixels.
    Image mixed = halves;
    ASSERT_TRUE(halves.scaleDownToFit(2, 1));
    // Each result pixel covers a 2 x 2 block. The right one is wholly transparent, so its green is
    // dropped and all four bytes are 0.
    EXPECT_EQ(halves.getPixels(), (std::vector<std::uint8_t>{255, 0, 0, 255, 0, 0, 0, 0}));
    ASSERT_TRUE(mixed.scaleDownToFit(1, 1));
    // Alpha is the plain mean, 4 * 255 / 8 = 127.5, rounded to 128. Colour is weighted by alpha,
    // so red stays 255 and green adds nothing; an unweighted mean would give about 128 of each.
    EXPECT_EQ(mixed.getPixels(), (std::vector<std::uint8_t>{255, 0, 0, 128}));
}

TEST_F(ImageTest, ResourceNamesResolveUnderTheRootAndCannotClimbOut) {
    FileUtils& files = FileUtils::getInstance();
    EXPECT_EQ(files.fullPathForFilename("images/a.png"),
              std::string(MIVO_ENGINE_TEST_DATA) + "/images/a.png");
    EXPECT_EQ(files.fullPathForFilename("../secret"), "");
    // It goes down one folder and up two, so checking only the start of the name would let it
    // through.
    EXPECT_EQ(files.fullPathForFilename("images/../../x"), "");
    EXPECT_EQ(files.fullPathForFilename(""), "");
    EXPECT_NE(files.fullPathForFilename("images/..x.png"), "");  // only whole segments
    std::vector<std::uint8_t> out;
    // A refused name and a missing file are different errors, so a caller can tell them apart.
    EXPECT_EQ(files.readFile("../CMakeLists.txt", out), FileError::BadName);
    EXPECT_EQ(files.readFile("images/none.png", out), FileError::NotFound);
    // The last argument caps the bytes read; the file is longer than 10, and the refusal must
    // leave `out` without partial data.
    EXPECT_EQ(files.readFile("images/rgba_4x2.png", out, 10), FileError::TooLarge);
    EXPECT_TRUE(out.empty());
    EXPECT_TRUE(files.isFileExist("images/rgba_4x2.png"));
    // The folder exists, but only files count.
    EXPECT_FALSE(files.isFileExist("images"));
}

// A language's folder holds stand-ins for some files; the others come from
// the root, and the override cannot reach outside it either.
TEST_F(ImageTest, AnOverrideFolderStandsInForTheFilesItHolds) {
    FileUtils& files = FileUtils::getInstance();
    const std::string root = MIVO_ENGINE_TEST_DATA;
    struct Case {
        const char* folder;
        const char* name;
        std::string path;
    };
    // images/ sits under the root: as an override folder its "rgba_4x2.png"
    // stands in for the root's name "rgba_4x2.png" (there is none there).
    const Case cases[] = {
        {"", "images/rgba_4x2.png", root + "/images/rgba_4x2.png"},
        {"images", "rgba_4x2.png", root + "/images/rgba_4x2.png"},
        {"images", "images/rgba_4x2.png", root + "/images/rgba_4x2.png"},  // none in images/images
        {"images", "../x.png", ""},
        {"../images", "rgba_4x2.png", root + "/rgba_4x2.png"},  // the override is refused
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.folder) + " | " + c.name);
        // The override is a setting of the shared FileUtils, so each case replaces the one before
        // it.
        files.setOverrideFolder(c.folder);
        EXPECT_EQ(files.fullPathForFilename(c.name), c.path);
    }
    files.setOverrideFolder("images");
    std::vector<std::uint8_t> out;
    // Reading has to follow the same override as resolving: this name matches no file directly
    // under the root, only the one in images/.
    EXPECT_EQ(files.readFile("rgba_4x2.png", out), FileError::None);
    EXPECT_FALSE(out.empty());
    files.setOverrideFolder("");
    EXPECT_EQ(files.readFile("rgba_4x2.png", out), FileError::NotFound);
}

TEST_F(ImageTest, TextureCacheByFileAndByUrlKey) {
    TextureCache& cache = TextureCache::getInstance();
    Texture* a = cache.addImage("images/tile_64.png");
    ASSERT_NE(a, nullptr);
    // The second request must return the same object, not a second copy of the picture.
    EXPECT_EQ(cache.addImage("images/tile_64.png"), a);
    EXPECT_EQ(a->getKey(), "images/tile_64.png");
    EXPECT_EQ(a->getContentSize(), Size(64, 64));
    EXPECT_EQ(a->getBackendHandle(), 0u);  // headless never uploads

    // A downloaded picture: decoded from memory, cached under its URL.
    std::vector<std::uint8_t> bytes = readData("images/head_80.png");
    Image image;
    ASSERT_TRUE(image.initWithData(bytes.data(), bytes.size()));
    const std::string url = "http://example.invalid/head.png";
    // This overload takes an image that is already decoded; the key is only a name to find it by,
    // and nothing is fetched.
    Texture* web = cache.addImage(image, url);
    ASSERT_NE(web, nullptr);
    EXPECT_EQ(cache.getTextureForKey(url), web);
    EXPECT_EQ(web->getPixels().size(), 80u * 80u * 4u);

    // Removed from the cache, a texture lives on in the sprites showing it.
    RefPtr<Texture> held(web);
    cache.removeTextureForKey(url);
    EXPECT_EQ(cache.getTextureForKey(url), nullptr);
    EXPECT_EQ(held->getContentSize(), Size(80, 80));
    // Removal by pointer must clear the entry under its file name too, as the lookup below shows.
    cache.removeTexture(a);
    EXPECT_EQ(cache.getTextureForKey("images/tile_64.png"), nullptr);
}

TEST_F(ImageTest, PngAssetsDecodeOnFirstUseOthersAtOnce) {
    struct Case {
        const char* file;
        Size size;
        bool deferred;
        std::size_t pixelBytes;  // once used
        bool logged;
    };
    const Case cases[] = {
        {"images/tile_64.png", {64, 64}, true, 64u * 64u * 4u, false},
        // The header passes; the rest is cut: blank, one log line.
        {"images/cut_after_header_64.png", {64, 64}, true, 0, true},
        {"images/white_8x6.jpg", {8, 6}, false, 8u * 6u * 4u, false},
    };
    for (const Case& c : cases) {
        // Without this a picture could be found in the cache with its pixels already decoded, and
        // the pending check would test nothing.
        TextureCache::getInstance().removeAllTextures();
        LogCapture capture;
        Texture* texture = TextureCache::getInstance().addImage(c.file);
        ASSERT_NE(texture, nullptr) << c.file;
        // Size, pending state and the silent log are checked before getPixels(), because that call
        // is what triggers the decoding. The size of a deferred PNG is known from its header
        // alone.
        EXPECT_EQ(texture->getContentSize(), c.size) << c.file;
        EXPECT_EQ(texture->hasPendingPixels(), c.deferred) << c.file;
        EXPECT_TRUE(capture.lines().empty()) << c.file;
        EXPECT_EQ(texture->getPixels().size(), c.pixelBytes) << c.file;
        EXPECT_FALSE(texture->hasPendingPixels()) << c.file;
        EXPECT_EQ(capture.contains(c.file), c.logged) << c.file;
        // For the cut file the first attempt logged a line; a second attempt would log another,
        // which the count below would show.
        texture->getPixels();  // decoded (or tried) once
        EXPECT_EQ(capture.lines().size(), c.logged ? 1u : 0u) << c.file;
    }
}

// A screen's new pictures are decoded together on worker threads: each
// once, a duplicate skipped, a broken one logged once and blank, the rest
// the same pixels as decoded one by one.
TEST_F(ImageTest, PendingPicturesDecodeTogetherEachOnce) {
    const std::vector<std::string> files = {"images/tile_64.png", "images/gray_5x7.png",
                                            "images/bar_100x40.png", "images/head_80.png",
                                            "images/cut_after_header_64.png"};
    // One thread and the full number must give the same result, so the outcome may not depend on
    // how the work is split.
    for (std::size_t threads : {std::size_t{1}, Texture::kDecodeThreads}) {
        TextureCache& cache = TextureCache::getInstance();
        cache.removeAllTextures();
        std::vector<const Texture*> textures;
        for (const std::string& file : files) {
            textures.push_back(cache.addImage(file));
            ASSERT_NE(textures.back(), nullptr) << file;
        }
        // The two extra entries go in after the files, so textures[i] still belongs to files[i] in
        // the loop below.
        textures.push_back(textures.front());  // drawn twice in one frame
        textures.push_back(nullptr);           // an untextured command
        LogCapture capture;
        Texture::decodePendingTogether(textures, threads);
        // Five files, a duplicate and a null entry together may log one line, for the cut file.
        EXPECT_EQ(capture.lines().size(), 1u) << threads;
        EXPECT_TRUE(capture.contains("images/cut_after_header_64.png")) << threads;
        for (std::size_t i = 0; i < files.size(); ++i) {
            const Texture* texture = textures[i];
            EXPECT_FALSE(texture->hasPendingPixels()) << files[i];
            Image alone;
            // Decoding the file separately gives the reference: the pixels must match it, or be
            // empty where this load fails as well.
            const bool good = alone.initWithFile(files[i]);
            EXPECT_EQ(texture->getPixels().empty(), !good) << files[i];
            if (good) {
                EXPECT_EQ(texture->getPixels(), alone.getPixels()) << files[i];
            }
        }
        // The capture is still open, so the getPixels() calls above would have added a line if the
        // broken picture had been tried again.
        EXPECT_EQ(capture.lines().size(), 1u) << "nothing is decoded again";
    }
}

// Pictures a tree draws now are decoded ahead while the main thread does
// something else; hidden nodes' pictures stay waiting for their first draw.
TEST_F(ImageTest, DecodeAheadDecodesWhatTheTreeDrawsNowOnly) {
    TextureCache::getInstance().removeAllTextures();
    RefPtr<Node> root(Node::create());
    Sprite* shown = Sprite::create("images/tile_64.png");
    // Both sprites show the same file and so share one cached texture, which is why two visible
    // sprites count as one picture below.
    Sprite* again = Sprite::create("images/tile_64.png");
    Sprite* hidden = Sprite::create("images/bar_100x40.png");
    Node* hiddenLayer = Node::create();
    Sprite* underHidden = Sprite::create("images/head_80.png");
    ASSERT_TRUE(shown && again && hidden && hiddenLayer && underHidden);
    hidden->setVisible(false);
    hiddenLayer->setVisible(false);
    // This sprite is visible itself; only its parent is hidden. Skipping it shows that the walk
    // does not go below a hidden node.
    hiddenLayer->addChild(underHidden);
    for (Node* n : std::vector<Node*>{shown, again, hidden, hiddenLayer}) {
        root->addChild(n);
    }
    {
        DecodeAhead ahead(*root);
        // Waits for the decoding to end; the count is still available afterwards.
        ahead.finish();
        EXPECT_EQ(ahead.pictureCount(), 1u);
        ahead.finish();  // twice is harmless
    }
    EXPECT_FALSE(shown->getTexture()->hasPendingPixels());
    EXPECT_EQ(shown->getTexture()->getPixels().size(), 64u * 64u * 4u);
    EXPECT_TRUE(hidden->getTexture()->hasPendingPixels());
    EXPECT_TRUE(underHidden->getTexture()->hasPendingPixels());
    // Nothing left to decode: no thread, nothing held.
    DecodeAhead none(*root);
    EXPECT_EQ(none.pictureCount(), 0u);
}

TEST_F(ImageTest, ANewSceneDropsTheDecodedFilePicturesNothingShows) {
    TextureCache& cache = TextureCache::getInstance();
    // getPixels() is called for its effect: it decodes the picture. That is the one difference
    // from the next texture, which stays cached because it holds no pixels yet.
    cache.addImage("images/tile_64.png")->getPixels();  // decoded: it holds memory
    cache.addImage("images/gray_5x7.png");              // never decoded
    // This reference stands for something that still uses the picture, so the cache must keep it
    // although it is a file picture.
    RefPtr<Texture> held(cache.addImage("images/bar_100x40.png"));
    std::vector<std::uint8_t> bytes = readData("images/head_80.png");
    Image image;
    ASSERT_TRUE(image.initWithData(bytes.data(), bytes.size()));
    const std::string url = "https://example.invalid/head.png";
    cache.addImage(image, url);
    // Until the pool drains, it holds references to the new textures too, and they would look as
    // if they were in use when the scene changes.
    frame();  // the pool lets go of the new textures
    ASSERT_EQ(cache.size(), 4u);
    Director::getInstance().replaceScene(Scene::create());
    frame();
    EXPECT_EQ(cache.getTextureForKey("images/tile_64.png"), nullptr);
    EXPECT_NE(cache.getTextureForKey("images/gray_5x7.png"), nullptr) << "costs nothing to keep";
    EXPECT_EQ(cache.getTextureForKey("images/bar_100x40.png"), held.get());
    EXPECT_NE(cache.getTextureForKey(url), nullptr) << "a download is not read again";
}

// Pictures a new scene holds but does not show (hidden layers, nodes made
// early) give up their pixels after its first drawn frame and decode again,
// the same, when shown; a download cannot be read again and keeps its own.
TEST_F(ImageTest, ANewScenesFirstFrameFreesThePicturesItHoldsButDoesNotShow) {
    TextureCache& cache = TextureCache::getInstance();
    Texture* hidden = cache.addImage("images/rgba_4x2.png");
    Texture* shown = cache.addImage("images/tile_64.png");
    // Copied by value on purpose: the texture gives its own pixels up later, and this copy is what
    // the second decoding is compared with.
    const std::vector<std::uint8_t> hiddenPixels = hidden->getPixels();
    // Both file pictures are now decoded, so being shown or hidden is what decides which of them
    // keeps its pixels.
    shown->getPixels();
    std::vector<std::uint8_t> bytes = readData("images/head_80.png");
    Image image;
    ASSERT_TRUE(image.initWithData(bytes.data(), bytes.size()));
    Texture* download = cache.addImage(image, "https://example.invalid/head.png");
    ASSERT_TRUE(hidden->isReloadable());
    EXPECT_FALSE(download->isReloadable());

    Scene* next = Scene::create();
    Sprite* hiddenSprite = Sprite::createWithTexture(hidden);
    hiddenSprite->setVisible(false);
    Sprite* hiddenDownload = Sprite::createWithTexture(download);
    hiddenDownload->setVisible(false);
    next->addChild(hiddenSprite);
    next->addChild(hiddenDownload);
    Sprite* shownSprite = Sprite::createWithTexture(shown);
    next->addChild(shownSprite);
    Director::getInstance().replaceScene(next);
    frame();
    EXPECT_EQ(cache.getTextureForKey("images/rgba_4x2.png"), hidden) << "still cached";
    // The texture object stays in the cache and in its sprite; only the pixels are gone, and it is
    // back to waiting for its first use.
    EXPECT_TRUE(hidden->hasPendingPixels());
    EXPECT_FALSE(shown->hasPendingPixels());
    EXPECT_EQ(shown->getPixels().size(), 64u * 64u * 4u);
    EXPECT_EQ(download->getPixels().size(), 80u * 80u * 4u);

    hiddenSprite->setVisible(true);
    frame();
    // The second decoding has to give byte for byte what the first one gave.
    EXPECT_EQ(hidden->getPixels(), hiddenPixels);
    // In the same scene a picture gives its copies up once unseen for 3 s
    // (looked at in drawn frames, at most once a second).
    hiddenSprite->setVisible(false);
    frame();
    EXPECT_FALSE(hidden->hasPendingPixels());
    advance(2.5);
    // Moving the visible sprite makes this frame a drawn one; without a change the unseen pictures
    // would not be looked at, and the check below would prove nothing.
    shownSprite->setPositionX(1.0f);  // a drawn frame
    frame();
    EXPECT_FALSE(hidden->hasPendingPixels()) << "unseen for 2.5 s";
    // Together with the 2.5 s before, the picture has now been unseen for 3.5 s, past the limit of
    // 3 s.
    advance(1.0);
    shownSprite->setPositionX(2.0f);
    frame();
    EXPECT_TRUE(hidden->hasPendingPixels()) << "unseen for 3.5 s";
    // The sprite on screen was decoded just as long ago; being seen is what keeps its pixels.
    EXPECT_FALSE(shown->hasPendingPixels());
}

// A large picture of one colour (the full-screen dims) keeps one texel; a
// small one, or one with a single texel of another colour, is kept whole.
TEST_F(ImageTest, LargePicturesOfOneColourKeepOneTexel) {
    struct Case {
        std::uint32_t w, h;
        bool oneOff;  // one texel of another colour
        std::uint32_t storedW, storedH;
    };
    // 256 x 256 is 65,536 texels and is reduced; 255 x 256 is 65,280 and is not. For 720 x 1280
    // the saving is from 3,686,400 bytes to 4.
    const Case cases[] = {
        {720, 1280, false, 1, 1},
        {256, 256, false, 1, 1},
        {255, 256, false, 255, 256},  // under the size where it pays
        {720, 1280, true, 720, 1280},
    };
    for (const Case& c : cases) {
        std::vector<std::uint8_t> rgba(std::size_t{c.w} * c.h * 4);
        for (std::size_t i = 0; i < rgba.size(); i += 4) {
            // Only alpha is written, since the vector starts out zeroed.
            rgba[i + 3] = 128;  // black at half
        }
        if (c.oneOff) {
            // The last byte of the buffer is the alpha of the last texel. A check that stopped
            // early, or compared colours without alpha, would miss it.
            rgba[rgba.size() - 1] = 129;
        }
        Image image;
        ASSERT_TRUE(image.initWithRgba(c.w, c.h, rgba));
        RefPtr<Texture> texture(Texture::createWithImage(image));
        // The nominal size stays that of the picture, so layout is not affected; only the stored
        // size shrinks.
        EXPECT_EQ(texture->getPixelsWide(), c.w);
        EXPECT_EQ(texture->getPixelsHigh(), c.h);
        EXPECT_EQ(texture->getStoredWide(), c.storedW) << c.w << "x" << c.h;
        EXPECT_EQ(texture->getStoredHigh(), c.storedH);
        EXPECT_EQ(texture->getPixels().size(), std::size_t{c.storedW} * c.storedH * 4);
        EXPECT_EQ(std::vector<std::uint8_t>(texture->getPixels().begin(),
                                            texture->getPixels().begin() + 4),
                  (std::vector<std::uint8_t>{0, 0, 0, 128}));
    }
}

// The live figures of --stats: pixel copies counted while held.
TEST_F(ImageTest, LiveTextureFiguresCountPixelCopies) {
    // Other textures may be alive at this point, so the checks compare differences from this
    // snapshot, not absolute figures.
    const Texture::LiveFigures before = Texture::liveFigures();
    std::vector<std::uint8_t> rgba(40u * 10u * 4u, 7);
    Image image;
    ASSERT_TRUE(image.initWithRgba(40, 10, rgba));
    RefPtr<Texture> texture(Texture::createWithImage(image));
    EXPECT_EQ(Texture::liveFigures().count, before.count + 1);
    // 40 * 10 * 4 = 1600. The picture has a single colour, but it is too small to be reduced to
    // one texel, so the full size counts.
    EXPECT_EQ(Texture::liveFigures().pixelBytes, before.pixelBytes + 1600);
    texture->releasePixels();
    EXPECT_EQ(Texture::liveFigures().pixelBytes, before.pixelBytes);
    texture = nullptr;
    // Clearing the RefPtr drops only the test's reference; the autorelease pool still has one from
    // the creation, and draining it destroys the texture.
    AutoreleasePool::instance().drain();
    EXPECT_EQ(Texture::liveFigures().count, before.count);
}

TEST_F(ImageTest, FailedLoadsAreLoggedAndNotCached) {
    TextureCache& cache = TextureCache::getInstance();
    LogCapture capture;
    EXPECT_EQ(cache.addImage("images/absent.png"), nullptr);
    EXPECT_TRUE(capture.contains("images/absent.png"));
    // A failed load must leave no entry behind, not even an empty one under its name.
    EXPECT_EQ(cache.size(), 0u);
    // This image was never filled, so the cache must refuse it even though the key itself is
    // usable.
    Image invalid;
    EXPECT_EQ(cache.addImage(invalid, "k"), nullptr);
    EXPECT_EQ(cache.size(), 0u);
}

}  // namespace
}  // namespace engine::test
