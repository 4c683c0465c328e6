#include "server/http/HeadPicture.h"

#include <array>
#include <cmath>
#include <vector>

#include <png.h>

namespace mivo::server {
namespace {

struct Rgb {
    uint8_t r, g, b;
};

uint32_t mix(uint32_t x) {
    x ^= x >> 16;
    x *= 0x21f0aaadU;
    x ^= x >> 15;
    x *= 0x735a2d97U;
    x ^= x >> 15;
    return x;
}

Rgb fromHue(float hue, float saturation, float value) {
    const float c = value * saturation;
    const float h = std::fmod(hue, 360.0f) / 60.0f;
    const float x = c * (1.0f - std::fabs(std::fmod(h, 2.0f) - 1.0f));
    float r = 0, g = 0, b = 0;
    if (h < 1) {
        r = c, g = x;
    } else if (h < 2) {
        r = x, g = c;
    } else if (h < 3) {
        g = c, b = x;
    } else if (h < 4) {
        g = x, b = c;
    } else if (h < 5) {
        r = x, b = c;
    } else {
        r = c, b = x;
    }
    const float m = value - c;
    return {static_cast<uint8_t>((r + m) * 255), static_cast<uint8_t>((g + m) * 255),
            static_cast<uint8_t>((b + m) * 255)};
}

void appendBytes(png_structp png, png_bytep data, png_size_t length) {
    auto* out = static_cast<std::string*>(png_get_io_ptr(png));
    out->append(reinterpret_cast<const char*>(data), length);
}

void noFlush(png_structp) {}

}  // namespace

std::string renderHeadPicture(int32_t uid) {
    // A mirrored 5 x 5 pattern in one colour on a light ground of another
    // hue: 2^15 patterns times the hues make neighbours easy to tell apart.
    const uint32_t h = mix(static_cast<uint32_t>(uid) * 2654435761U + 1);
    const float hue = static_cast<float>(h % 360);
    const Rgb ink = fromHue(hue, 0.65f, 0.80f);
    const Rgb ground = fromHue(hue + 180.0f, 0.15f, 0.97f);
    std::array<bool, 25> cells{};
    const uint32_t bits = mix(h);
    for (int y = 0; y < 5; ++y) {
        for (int x = 0; x < 3; ++x) {
            const bool on = ((bits >> (y * 3 + x)) & 1u) != 0;
            cells[static_cast<std::size_t>(y) * 5 + static_cast<std::size_t>(x)] = on;
            cells[static_cast<std::size_t>(y) * 5 + static_cast<std::size_t>(4 - x)] = on;
        }
    }

    const int size = kHeadPictureSize;
    const int margin = 14;
    const int cell = (size - 2 * margin) / 5;
    std::vector<uint8_t> pixels(static_cast<std::size_t>(size) * static_cast<std::size_t>(size) *
                                3);
    for (int y = 0; y < size; ++y) {
        for (int x = 0; x < size; ++x) {
            const int cx = (x - margin) / cell;
            const int cy = (y - margin) / cell;
            const bool inside = x >= margin && y >= margin && cx < 5 && cy < 5;
            const Rgb& c =
                inside && cells[static_cast<std::size_t>(cy) * 5 + static_cast<std::size_t>(cx)]
                    ? ink
                    : ground;
            uint8_t* p = &pixels[(static_cast<std::size_t>(y) * static_cast<std::size_t>(size) +
                                  static_cast<std::size_t>(x)) *
                                 3];
            p[0] = c.r;
            p[1] = c.g;
            p[2] = c.b;
        }
    }

    std::string out;
    png_structp png = png_create_write_struct(PNG_LIBPNG_VER_STRING, nullptr, nullptr, nullptr);
    png_infop info = png != nullptr ? png_create_info_struct(png) : nullptr;
    if (png == nullptr || info == nullptr) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    std::vector<png_bytep> rows(static_cast<std::size_t>(size));
    for (int y = 0; y < size; ++y) {
        rows[static_cast<std::size_t>(y)] =
            &pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(size) * 3];
    }
    // libpng reports errors by longjmp; nothing with a destructor lives
    // between here and the end of the encoding.
    if (setjmp(png_jmpbuf(png))) {
        png_destroy_write_struct(&png, &info);
        return {};
    }
    png_set_write_fn(png, &out, appendBytes, noFlush);
    png_set_IHDR(png, info, static_cast<png_uint_32>(size), static_cast<png_uint_32>(size), 8,
                 PNG_COLOR_TYPE_RGB, PNG_INTERLACE_NONE, PNG_COMPRESSION_TYPE_DEFAULT,
                 PNG_FILTER_TYPE_DEFAULT);
    png_write_info(png, info);
    png_write_image(png, rows.data());
    png_write_end(png, nullptr);
    png_destroy_write_struct(&png, &info);
    return out;
}

}  // namespace mivo::server
