/*
 * Draws an account's head picture and returns it as the bytes of a PNG. The uid is hashed to a
 * hue, and a canvas of float colours is painted in layers: first the disc, then a scaled face with
 * its shadow, or a drawn smile when no face is found. Colours stay premultiplied while layers are
 * blended and become straight bytes just before libpng encodes them into a string. No state is
 * kept between calls, so the same uid and faces give the same picture.
 */
#include "server/http/HeadPicture.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <vector>

#include <png.h>

#include "server/game/Names.h"
#include "server/http/AnimalFaces.h"

namespace mivo::server {
namespace {

constexpr float kFaceSize = 86.0f;  // the face's larger side on the disc
// The cost grows with the square: 4 means 16 calls of the paint function for each pixel of each
// layer.
constexpr int kSamples = 4;         // per axis, for smooth edges and scaling

struct Colour {
    float r = 0, g = 0, b = 0, a = 0;  // premultiplied, 0 to 1
};

// Spreads neighbouring inputs over the 32-bit range, so uids in a row do not get hues in a row.
// Changing a constant recolours the accounts.
uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x21f0aaadU;
    x ^= x >> 15;
    x *= 0x735a2d97U;
    x ^= x >> 15;
    return x;
}

// Hue, saturation and value to RGB. The hue picks one of six 60-degree sectors, c is the strongest
// channel and x the middle one, and m lifts all three until the strongest equals `value`. Hue 90
// at full saturation and value gives h 1.5, sector 1 and x 0.5, so (0.5, 1, 0). The hue must not
// be negative, as fmod keeps the sign.
Colour fromHue(float hue, float saturation, float value) {
    const float c = value * saturation;
    const float h = std::fmod(hue, 360.0f) / 60.0f;
    const float x = c * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
    std::array<float, 3> rgb{};
    const int sector = static_cast<int>(h);
    switch (sector) {
        case 0:
            rgb = {c, x, 0};
            break;
        case 1:
            rgb = {x, c, 0};
            break;
        case 2:
            rgb = {0, c, x};
            break;
        case 3:
            rgb = {0, x, c};
            break;
        case 4:
            rgb = {x, 0, c};
            break;
        default:
            rgb = {c, 0, x};
            break;
    }
    const float m = value - c;
    return {rgb[0] + m, rgb[1] + m, rgb[2] + m, 1.0f};
}

Colour scaled(Colour c, float k) {
    return {c.r * k, c.g * k, c.b * k, c.a * k};
}

// With premultiplied colours one formula serves colour and alpha alike. Black at alpha 0.18 over
// an opaque disc leaves 82% of the disc's colour and an alpha of 1.
Colour over(Colour top, Colour below) {
    const float rest = 1.0f - top.a;
    return {top.r + below.r * rest, top.g + below.g * rest, top.b + below.b * rest,
            top.a + below.a * rest};
}

/// Bilinear sample of a premultiplied picture; transparent outside it.
Colour sample(const RgbaPicture& picture, float x, float y) {
    // Pixel centres lie at halves, so after this shift whole numbers mean centres: x = 2.5 reads
    // column 2 alone, x = 3 mixes columns 2 and 3 equally.
    x -= 0.5f;
    y -= 0.5f;
    // floor is needed because a cast rounds towards zero: -0.25 must give column -1 with fx 0.75,
    // so that the picture's edge fades out.
    const int x0 = static_cast<int>(std::floor(x));
    const int y0 = static_cast<int>(std::floor(y));
    const float fx = x - static_cast<float>(x0);
    const float fy = y - static_cast<float>(y0);
    auto at = [&](int px, int py) {
        if (px < 0 || py < 0 || px >= picture.width || py >= picture.height) {
            return Colour{};
        }
        const uint8_t* p =
            &picture
                 .pixels[(static_cast<std::size_t>(py) * static_cast<std::size_t>(picture.width) +
                          static_cast<std::size_t>(px)) *
                         4];
        return Colour{p[0] / 255.0f, p[1] / 255.0f, p[2] / 255.0f, p[3] / 255.0f};
    };
    const Colour a = at(x0, y0), b = at(x0 + 1, y0), c = at(x0, y0 + 1), d = at(x0 + 1, y0 + 1);
    auto lerp = [](Colour p, Colour q, float t) {
        return Colour{p.r + (q.r - p.r) * t, p.g + (q.g - p.g) * t, p.b + (q.b - p.b) * t,
                      p.a + (q.a - p.a) * t};
    };
    return lerp(lerp(a, b, fx), lerp(c, d, fx), fy);
}

/// The drawn stand-in for a missing emoji: two eyes and a smile.
float smileCoverage(float x, float y) {
    // The numbers are pixels of a 128-pixel canvas and do not follow kHeadPictureSize; another
    // size needs new ones.
    const float eye = 7.5f;
    for (float ex : {46.0f, 82.0f}) {
        if (std::hypot(x - ex, y - 54.0f) < eye) {
            return 1.0f;
        }
    }
    const float d = std::hypot(x - 64.0f, y - 62.0f);
    // The mouth is the part of a ring around (64, 62) that lies below y = 74: (64, 87) is 25 away
    // and painted. The hard 0 or 1 is smoothed by the averaging in Canvas::layer.
    return (y > 74.0f && d > 21.0f && d < 28.0f) ? 1.0f : 0.0f;
}

class Canvas {
  public:
    explicit Canvas(int size)
        : size_(size), pixels_(static_cast<std::size_t>(size) * static_cast<std::size_t>(size)) {}

    /// Each pixel becomes the average of `paint` at kSamples² points of it.
    template <typename Paint>
    void layer(Paint paint) {
        const float step = 1.0f / kSamples;
        for (int y = 0; y < size_; ++y) {
            for (int x = 0; x < size_; ++x) {
                Colour sum;
                for (int sy = 0; sy < kSamples; ++sy) {
                    for (int sx = 0; sx < kSamples; ++sx) {
                        const Colour c = paint(static_cast<float>(x) + (sx + 0.5f) * step,
                                               static_cast<float>(y) + (sy + 0.5f) * step);
                        sum = {sum.r + c.r, sum.g + c.g, sum.b + c.b, sum.a + c.a};
                    }
                }
                Colour& dst =
                    pixels_[static_cast<std::size_t>(y) * static_cast<std::size_t>(size_) +
                            static_cast<std::size_t>(x)];
                // Averaging first and blending once turns partial coverage into alpha: 4 of 16
                // samples on a shape give 0.25. Layers therefore stack in the order of the calls.
                dst = over(scaled(sum, 1.0f / (kSamples * kSamples)), dst);
            }
        }
    }

    /// Straight (not premultiplied) RGBA bytes.
    std::vector<uint8_t> rgba() const {
        std::vector<uint8_t> out(pixels_.size() * 4);
        for (std::size_t i = 0; i < pixels_.size(); ++i) {
            const Colour& c = pixels_[i];
            // A fully transparent pixel has no colour to recover; 0 avoids dividing by zero.
            const float k = c.a > 0 ? 1.0f / c.a : 0.0f;
            auto byte = [](float v) {
                return static_cast<uint8_t>(std::lround(std::clamp(v, 0.0f, 1.0f) * 255.0f));
            };
            out[i * 4 + 0] = byte(c.r * k);
            out[i * 4 + 1] = byte(c.g * k);
            out[i * 4 + 2] = byte(c.b * k);
            out[i * 4 + 3] = byte(c.a);
        }
        return out;
    }

  private:
    int size_;
    std::vector<Colour> pixels_;
};

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

// Passed so that libpng does not fall back to its default flush, which expects a stdio file.
void noFlush(png_structp) {}

std::string encodePng(std::vector<uint8_t>& pixels, int size) {
    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    // The rows point into `pixels`, which must hold size * size * 4 bytes and keep its storage
    // until the image is written.
    std::vector<png_bytep> rows(static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y) {
        rows[static_cast<std::size_t>(y)] =
            &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) * 4];
    }
    // libpng reports errors by longjmp; nothing with a destructor lives
    // between here and the end of the encoding.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_RGBA, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace

std::string renderHeadPicture(int32_t uid, const AnimalFaces& faces) {
    // Unsigned arithmetic may wrap, where a signed product would overflow. The + 1 keeps uid 0
    // from feeding mix a 0, which it returns unchanged.
    const uint32_t h = mix(static_cast<uint32_t>(uid) * 2654435761U + 1);
    const float hue = static_cast<float>(h % 360);
    const Colour light = fromHue(hue, 0.22f, 0.99f);
    const Colour deep = fromHue(hue, 0.38f, 0.92f);
    const float size = static_cast<float>(kHeadPictureSize);
    const float centre = size / 2;

    Canvas canvas(kHeadPictureSize);
    // The disc, lighter towards its top left like a soft cushion.
    canvas.layer([&](float x, float y) {
        const float d = std::hypot(x - centre, y - centre);
        if (d > centre) {
            return Colour{};
        }
        // The distance from a light spot at (44.8, 38.4), in picture widths. The disc's middle is
        // 32 pixels from it, so t is 0.25 there.
        const float t =
            std::clamp(std::hypot(x - size * 0.35f, y - size * 0.3f) / size, 0.0f, 1.0f);
        return Colour{light.r + (deep.r - light.r) * t, light.g + (deep.g - light.g) * t,
                      light.b + (deep.b - light.b) * t, 1.0f};
    });

    const RgbaPicture* face = faces.face(animalOf(uid).face);
    if (face == nullptr) {
        const Colour ink = fromHue(hue, 0.55f, 0.45f);
        canvas.layer([&](float x, float y) { return scaled(ink, smileCoverage(x, y)); });
    } else {
        // The larger side becomes 86 pixels and the proportions stay: a 136 by 128 face is drawn
        // about 86 by 81.
        const float scale = kFaceSize / static_cast<float>(std::max(face->width, face->height));
        const float left = centre - static_cast<float>(face->width) * scale / 2;
        const float top = centre + 2.0f - static_cast<float>(face->height) * scale / 2;
        // A faint shadow under the face lifts it off the disc.
        canvas.layer([&](float x, float y) {
            // Canvas points are mapped back into the face's own pixels. Taking 3 off y moves the
            // shadow 3 pixels down.
            const Colour c = sample(*face, (x - left) / scale, (y - top - 3.0f) / scale);
            return Colour{0, 0, 0, c.a * 0.18f};
        });
        canvas.layer(
            [&](float x, float y) { return sample(*face, (x - left) / scale, (y - top) / scale); });
    }
    std::vector<uint8_t> pixels = canvas.rgba();
    return encodePng(pixels, kHeadPictureSize);
}

}  // namespace mivo::server
