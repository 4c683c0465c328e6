#pragma once
// The two decoders behind Image (internal to engine/image). Each checks the
// picture's size against the limits from the header before it allocates the
// pixels, and writes RGBA rows, top first.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "engine/image/Image.h"

namespace engine::detail {

ImageError decodePng(const std::uint8_t* data, std::size_t size, const ImageLimits& limits,
                     std::vector<std::uint8_t>& pixels, std::uint32_t& width,
                     std::uint32_t& height);
ImageError decodeJpeg(const std::uint8_t* data, std::size_t size, const ImageLimits& limits,
                      std::vector<std::uint8_t>& pixels, std::uint32_t& width,
                      std::uint32_t& height);

}  // namespace engine::detail
