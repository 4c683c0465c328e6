// PNG through libpng's simplified API: it keeps libpng's longjmp error
// handling inside libpng, so a broken file comes back as a failed call.
#include <png.h>

#include <cstring>

#include "engine/image/ImageDecoders.h"

namespace engine::detail {

ImageError decodePng(const std::uint8_t* data, std::size_t size, const ImageLimits& limits,
                     std::vector<std::uint8_t>& pixels, std::uint32_t& width,
                     std::uint32_t& height) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (png_image_begin_read_from_memory(&image, data, size) == 0) {
        png_image_free(&image);
        return ImageError::Corrupt;
    }
    if (image.width == 0 || image.height == 0) {
        png_image_free(&image);
        return ImageError::Corrupt;
    }
    if (image.width > limits.maxWidth || image.height > limits.maxHeight) {
        png_image_free(&image);
        return ImageError::TooManyPixels;
    }
    image.format = PNG_FORMAT_RGBA;
    pixels.resize(PNG_IMAGE_SIZE(image));
    if (png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr) == 0) {
        png_image_free(&image);
        pixels.clear();
        return ImageError::Corrupt;
    }
    width = image.width;
    height = image.height;
    return ImageError::None;
}

}  // namespace engine::detail
