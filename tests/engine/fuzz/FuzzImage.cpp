// Feeds arbitrary bytes to the PNG/JPEG decoder. The decoder must return an
// error or a picture of consistent size, never crash or read out of bounds.
#include <cstddef>
#include <cstdint>
#include <cstdlib>

#include "engine/image/Image.h"

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
    engine::ImageLimits limits;
    // Small pictures keep each run fast; the limit checks are the same code.
    limits.maxWidth = 1024;
    limits.maxHeight = 1024;
    engine::Image image;
    if (image.initWithData(data, size, limits)) {
        std::size_t expected = static_cast<std::size_t>(image.getWidth()) * image.getHeight() * 4;
        if (image.getPixels().size() != expected || image.getWidth() > limits.maxWidth ||
            image.getHeight() > limits.maxHeight) {
            std::abort();
        }
    }
    return 0;
}
