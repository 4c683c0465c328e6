// PNG and JPEG through stb_image, for the browser build (no libpng/libjpeg
// there). The header is read first, so the limits refuse a picture before
// its pixels are allocated; stb reports a broken file as a null result.
#define STB_IMAGE_IMPLEMENTATION
#define STBI_ONLY_PNG
#define STBI_ONLY_JPEG
#define STBI_NO_STDIO
#define STBI_NO_HDR
#define STBI_NO_LINEAR
#include <stb/stb_image.h>

#include <climits>
#include <cstring>

#include "engine/image/ImageDecoders.h"

namespace engine::detail {
namespace {

ImageError decode(const std::uint8_t* data, std::size_t size, const ImageLimits& limits,
                  std::vector<std::uint8_t>& pixels, std::uint32_t& width, std::uint32_t& height) {
    if (size > static_cast<std::size_t>(INT_MAX)) {
        return ImageError::DataTooLarge;
    }
    const int length = static_cast<int>(size);
    int w = 0;
    int h = 0;
    int channels = 0;
    if (stbi_info_from_memory(data, length, &w, &h, &channels) == 0) {
        return ImageError::Corrupt;
    }
    if (w <= 0 || h <= 0) {
        return ImageError::Corrupt;
    }
    if (static_cast<std::uint32_t>(w) > limits.maxWidth ||
        static_cast<std::uint32_t>(h) > limits.maxHeight) {
        return ImageError::TooManyPixels;
    }
    stbi_uc* rgba = stbi_load_from_memory(data, length, &w, &h, &channels, 4);
    if (rgba == nullptr) {
        // stb decodes neither CMYK JPEGs nor 16-bit-per-channel oddities
        // the same way libjpeg does; both end here like a broken file.
        return ImageError::Corrupt;
    }
    const std::size_t bytes = static_cast<std::size_t>(w) * static_cast<std::size_t>(h) * 4u;
    pixels.assign(rgba, rgba + bytes);
    stbi_image_free(rgba);
    width = static_cast<std::uint32_t>(w);
    height = static_cast<std::uint32_t>(h);
    return ImageError::None;
}

}  // namespace

ImageError decodePng(const std::uint8_t* data, std::size_t size, const ImageLimits& limits,
                     std::vector<std::uint8_t>& pixels, std::uint32_t& width,
                     std::uint32_t& height) {
    return decode(data, size, limits, pixels, width, height);
}

ImageError decodeJpeg(const std::uint8_t* data, std::size_t size, const ImageLimits& limits,
                      std::vector<std::uint8_t>& pixels, std::uint32_t& width,
                      std::uint32_t& height) {
    return decode(data, size, limits, pixels, width, height);
}

}  // namespace engine::detail
