#include "engine/image/Image.h"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <utility>

#include "engine/image/ImageDecoders.h"
#include "engine/platform/FileUtils.h"

namespace engine {

const char* imageErrorText(ImageError error) {
    switch (error) {
        case ImageError::None:
            return "ok";
        case ImageError::NoData:
            return "no data";
        case ImageError::FileNotFound:
            return "file not found";
        case ImageError::DataTooLarge:
            return "data too large";
        case ImageError::TooManyPixels:
            return "picture too large";
        case ImageError::UnknownFormat:
            return "not a PNG or JPEG";
        case ImageError::Unsupported:
            return "unsupported kind of picture";
        case ImageError::Corrupt:
            return "broken or truncated data";
    }
    return "?";
}

ImageFormat Image::detectFormat(const std::uint8_t* data, std::size_t size) {
    static const std::uint8_t kPng[8] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n'};
    if (data != nullptr && size >= 8 && std::memcmp(data, kPng, 8) == 0) {
        return ImageFormat::Png;
    }
    if (data != nullptr && size >= 3 && data[0] == 0xFF && data[1] == 0xD8 && data[2] == 0xFF) {
        return ImageFormat::Jpeg;
    }
    return ImageFormat::Unknown;
}

bool Image::fail(ImageError error) {
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
    error_ = error;
    return false;
}

bool Image::initWithData(const std::uint8_t* data, std::size_t size, const ImageLimits& limits) {
    format_ = ImageFormat::Unknown;
    if (data == nullptr || size == 0) {
        return fail(ImageError::NoData);
    }
    if (size > limits.maxBytes) {
        return fail(ImageError::DataTooLarge);
    }
    format_ = detectFormat(data, size);
    std::uint32_t w = 0;
    std::uint32_t h = 0;
    ImageError error = ImageError::UnknownFormat;
    if (format_ == ImageFormat::Png) {
        error = detail::decodePng(data, size, limits, pixels_, w, h);
    } else if (format_ == ImageFormat::Jpeg) {
        error = detail::decodeJpeg(data, size, limits, pixels_, w, h);
    }
    if (error != ImageError::None) {
        return fail(error);
    }
    width_ = w;
    height_ = h;
    error_ = ImageError::None;
    return true;
}

bool Image::initWithFile(const std::string& name, const ImageLimits& limits) {
    std::vector<std::uint8_t> bytes;
    FileError fileError = FileUtils::getInstance().readFile(name, bytes, limits.maxBytes);
    if (fileError == FileError::TooLarge) {
        return fail(ImageError::DataTooLarge);
    }
    if (fileError != FileError::None) {
        return fail(ImageError::FileNotFound);
    }
    return initWithData(bytes.data(), bytes.size(), limits);
}

bool Image::readPngSize(const std::string& name, const ImageLimits& limits, std::uint32_t& width,
                        std::uint32_t& height) {
    // Signature, then the IHDR chunk: length, type, width, height (big end).
    constexpr std::size_t kHeader = 24;
    static const std::uint8_t kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    std::vector<std::uint8_t> bytes;
    if (FileUtils::getInstance().readFileStart(name, bytes, kHeader, limits.maxBytes) !=
            FileError::None ||
        bytes.size() < kHeader || std::memcmp(bytes.data(), kStart, sizeof kStart) != 0) {
        return false;
    }
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    width = be32(16);
    height = be32(20);
    return width > 0 && height > 0 && width <= limits.maxWidth && height <= limits.maxHeight;
}

bool Image::initWithRgba(std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t> rgba) {
    if (width == 0 || height == 0 || rgba.size() != static_cast<std::size_t>(width) * height * 4u) {
        return fail(ImageError::NoData);
    }
    pixels_ = std::move(rgba);
    width_ = width;
    height_ = height;
    format_ = ImageFormat::Unknown;
    error_ = ImageError::None;
    return true;
}

bool Image::scaleDownToFit(std::uint32_t maxWidth, std::uint32_t maxHeight) {
    if (!isValid() || maxWidth == 0 || maxHeight == 0 ||
        (width_ <= maxWidth && height_ <= maxHeight)) {
        return false;
    }
    // The side that overshoots more sets the scale.
    const double scale =
        std::min(static_cast<double>(maxWidth) / width_, static_cast<double>(maxHeight) / height_);
    auto side = [scale](std::uint32_t from, std::uint32_t most) {
        auto to = static_cast<std::uint32_t>(std::lround(from * scale));
        return std::clamp<std::uint32_t>(to, 1, most);
    };
    const std::uint32_t w = side(width_, maxWidth);
    const std::uint32_t h = side(height_, maxHeight);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    // Source span [begin, end) of output index i of n over a side of `from`.
    auto span = [](std::uint32_t i, std::uint32_t n, std::uint32_t from) {
        auto begin = static_cast<std::uint32_t>(std::uint64_t{i} * from / n);
        auto end = static_cast<std::uint32_t>(std::uint64_t{i + 1} * from / n);
        return std::pair{begin, std::max(end, begin + 1)};
    };
    for (std::uint32_t oy = 0; oy < h; ++oy) {
        auto [y0, y1] = span(oy, h, height_);
        for (std::uint32_t ox = 0; ox < w; ++ox) {
            auto [x0, x1] = span(ox, w, width_);
            // Colour weighted by alpha, so transparent pixels lend no colour.
            std::uint64_t r = 0, g = 0, b = 0, a = 0, count = 0;
            for (std::uint32_t y = y0; y < y1; ++y) {
                const std::uint8_t* p = &pixels_[(static_cast<std::size_t>(y) * width_ + x0) * 4];
                for (std::uint32_t x = x0; x < x1; ++x, p += 4) {
                    r += std::uint64_t{p[0]} * p[3];
                    g += std::uint64_t{p[1]} * p[3];
                    b += std::uint64_t{p[2]} * p[3];
                    a += p[3];
                    ++count;
                }
            }
            std::uint8_t* q = &out[(static_cast<std::size_t>(oy) * w + ox) * 4];
            if (a > 0) {
                q[0] = static_cast<std::uint8_t>((r + a / 2) / a);
                q[1] = static_cast<std::uint8_t>((g + a / 2) / a);
                q[2] = static_cast<std::uint8_t>((b + a / 2) / a);
            }
            q[3] = static_cast<std::uint8_t>((a + count / 2) / count);
        }
    }
    pixels_ = std::move(out);
    width_ = w;
    height_ = h;
    return true;
}

std::vector<std::uint8_t> Image::takePixels() {
    std::vector<std::uint8_t> out = std::move(pixels_);
    pixels_.clear();
    width_ = height_ = 0;
    error_ = ImageError::NoData;
    return out;
}

}  // namespace engine
