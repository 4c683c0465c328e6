/*
 * Turns PNG or JPEG bytes, or ready RGBA, into one pixel buffer and shrinks it on request.
 * initWithFile reads the bytes and passes them to initWithData, which picks a decoder by
 * signature. A failed init ends in fail, which empties the picture and keeps the reason.
 * scaleDownToFit only works out a target size; scaleDownTo does the filtering, with weights that
 * tapsFor prepares for each axis.
 */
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
    // Reached only by a value outside the enum. With no default label, compilers can warn when a
    // new error has no text.
    return "?";
}

// Checks the leading bytes only, so a match does not promise that the rest decodes. The size tests
// come first to keep the reads inside the data.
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
    // A decoder writes straight into pixels_, so whatever it left there is dropped; clear alone
    // would keep the capacity.
    pixels_.clear();
    pixels_.shrink_to_fit();
    width_ = height_ = 0;
    error_ = error;
    return false;
}

bool Image::initWithData(const std::uint8_t* data, std::size_t size, const ImageLimits& limits) {
    // Reset first, so that an early refusal does not leave the format of an earlier picture.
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
    // Stays as it is when neither decoder runs, so unknown data takes the same failure path.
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
    // Other read errors all become FileNotFound. A file that reads as empty goes on and ends as
    // NoData.
    if (fileError != FileError::None) {
        return fail(ImageError::FileNotFound);
    }
    return initWithData(bytes.data(), bytes.size(), limits);
}

bool Image::readPngSize(const std::string& name, const ImageLimits& limits, std::uint32_t& width,
                        std::uint32_t& height) {
    // Signature, then the IHDR chunk: length, type, width, height (big end).
    constexpr std::size_t kHeader = 24;
    // Covers the signature, the IHDR length of 13 and the chunk type in one comparison, which
    // leaves the width at byte 16 and the height at byte 20.
    static const std::uint8_t kStart[16] = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1a, '\n',
                                            0,    0,   0,   13,  'I',  'H',  'D',  'R'};
    std::vector<std::uint8_t> bytes;
    if (FileUtils::getInstance().readFileStart(name, bytes, kHeader, limits.maxBytes) !=
            FileError::None ||
        bytes.size() < kHeader || std::memcmp(bytes.data(), kStart, sizeof kStart) != 0) {
        return false;
    }
    // Each byte is widened before the shift, so a high top byte cannot run into an int's sign.
    // Bytes 0, 0, 2, 128 give 640.
    auto be32 = [&](std::size_t at) {
        return (std::uint32_t{bytes[at]} << 24) | (std::uint32_t{bytes[at + 1]} << 16) |
               (std::uint32_t{bytes[at + 2]} << 8) | std::uint32_t{bytes[at + 3]};
    };
    width = be32(16);
    height = be32(20);
    // The outputs are already written at this point, even if the limits refuse them, so callers
    // must go by the result.
    return width > 0 && height > 0 && width <= limits.maxWidth && height <= limits.maxHeight;
}

bool Image::initWithRgba(std::uint32_t width, std::uint32_t height,
                         std::vector<std::uint8_t> rgba) {
    // The cast makes the product size_t, wider than 32 bits on 64-bit platforms. A 2 × 3 picture
    // needs exactly 24 bytes.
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
    // For 4000 × 1000 into 1000 × 500 the scale is 0.25, giving 1000 × 250. A 4000 × 1 picture
    // into 1000 × 1000 would round to height 0, so the clamp lifts it to 1.
    auto side = [scale](std::uint32_t from, std::uint32_t most) {
        auto to = static_cast<std::uint32_t>(std::lround(from * scale));
        return std::clamp<std::uint32_t>(to, 1, most);
    };
    return scaleDownTo(side(width_, maxWidth), side(height_, maxHeight));
}

namespace {

// What one output texel of a side takes from the source: source texels
// [first, first + count) with the share of each that falls in its span, so
// the shares of a texel sum to 1 and a ratio that is not whole still weighs
// every source texel by how much of it the output texel covers.
struct Taps {
    std::vector<std::uint32_t> first;
    std::vector<std::uint32_t> count;
    std::vector<std::uint32_t> offset;  // into weights
    std::vector<float> weights;
};

// Splits one side into equal spans and records which source texels each touches. From 5 to 2 the
// ratio is 2.5: the first texel takes sources 0, 1 and 2 with shares 0.4, 0.4 and 0.2, the second
// takes 2, 3 and 4 with 0.2, 0.4 and 0.4. `to` must not be zero.
Taps tapsFor(std::uint32_t from, std::uint32_t to) {
    Taps taps;
    taps.first.resize(to);
    taps.count.resize(to);
    taps.offset.resize(to);
    const double ratio = static_cast<double>(from) / to;
    for (std::uint32_t i = 0; i < to; ++i) {
        const double begin = i * ratio;
        const double end = std::min<double>(from, (i + 1) * ratio);
        auto first = static_cast<std::uint32_t>(begin);
        // A span that ends on a boundary leaves out the next texel: end 2.0 gives last 1, while
        // 2.5 gives 2. The min keeps the index inside the source.
        auto last =
            std::min<std::uint32_t>(from - 1, static_cast<std::uint32_t>(std::ceil(end)) - 1);
        taps.first[i] = first;
        taps.count[i] = last - first + 1;
        // The weights of all texels lie in one array, so each notes where its run begins before
        // adding to it.
        taps.offset[i] = static_cast<std::uint32_t>(taps.weights.size());
        for (std::uint32_t s = first; s <= last; ++s) {
            const double covered = std::min<double>(end, s + 1.0) - std::max<double>(begin, s);
            taps.weights.push_back(static_cast<float>(covered / ratio));
        }
    }
    return taps;
}

}  // namespace

bool Image::scaleDownTo(std::uint32_t w, std::uint32_t h) {
    // Enlarging is refused, so each output texel spans at least one source texel on both axes.
    if (!isValid() || w == 0 || h == 0 || w > width_ || h > height_ ||
        (w == width_ && h == height_)) {
        return false;
    }
    // An area filter on colour weighted by alpha (premultiplied), so
    // transparent pixels lend no colour: one source row at a time, each
    // premultiplied and filtered across, then added into the output row it
    // falls in (a row on a boundary is filtered once and serves both).
    const Taps across = tapsFor(width_, w);
    const Taps down = tapsFor(height_, h);
    std::vector<float> premultiplied(static_cast<std::size_t>(width_) * 4);
    std::vector<float> line(static_cast<std::size_t>(w) * 4);
    std::vector<float> sum(static_cast<std::size_t>(w) * 4);
    std::vector<std::uint8_t> out(static_cast<std::size_t>(w) * h * 4);
    std::uint32_t lineRow = height_;  // the source row `line` holds; none yet
    // Fills `line` with one source row, already narrowed to the new width. Rows are asked for from
    // top to bottom, so remembering the last one is enough: from 5 rows to 2, row 2 closes the
    // first output row and opens the second but is filtered once.
    auto filterRow = [&](std::uint32_t y) {
        if (lineRow == y) {
            return;
        }
        lineRow = y;
        const std::uint8_t* p = &pixels_[static_cast<std::size_t>(y) * width_ * 4];
        for (std::size_t i = 0; i < premultiplied.size(); i += 4) {
            const float alpha = p[i + 3];
            // Colour times alpha reaches 255 × 255 here; the later division by the summed alpha
            // brings it back to 0 to 255.
            premultiplied[i] = p[i] * alpha;
            premultiplied[i + 1] = p[i + 1] * alpha;
            premultiplied[i + 2] = p[i + 2] * alpha;
            premultiplied[i + 3] = alpha;
        }
        for (std::uint32_t ox = 0; ox < w; ++ox) {
            float r = 0, g = 0, b = 0, a = 0;
            const float* weight = &across.weights[across.offset[ox]];
            const float* q = &premultiplied[static_cast<std::size_t>(across.first[ox]) * 4];
            for (std::uint32_t k = 0; k < across.count[ox]; ++k, q += 4) {
                r += q[0] * weight[k];
                g += q[1] * weight[k];
                b += q[2] * weight[k];
                a += q[3] * weight[k];
            }
            float* l = &line[static_cast<std::size_t>(ox) * 4];
            l[0] = r;
            l[1] = g;
            l[2] = b;
            l[3] = a;
        }
    };
    for (std::uint32_t oy = 0; oy < h; ++oy) {
        // The sum is built afresh for each output row, as the loop below only adds to it.
        std::fill(sum.begin(), sum.end(), 0.0f);
        const float* weight = &down.weights[down.offset[oy]];
        for (std::uint32_t k = 0; k < down.count[oy]; ++k) {
            filterRow(down.first[oy] + k);
            for (std::size_t i = 0; i < sum.size(); ++i) {
                sum[i] += line[i] * weight[k];
            }
        }
        std::uint8_t* q = &out[static_cast<std::size_t>(oy) * w * 4];
        auto toByte = [](float v) {
            // Adding 0.5 before the cut to an integer rounds to nearest, and the clamp holds small
            // float excesses at 255.
            return static_cast<std::uint8_t>(std::clamp(v + 0.5f, 0.0f, 255.0f));
        };
        for (std::size_t i = 0; i < sum.size(); i += 4) {
            const float alpha = sum[i + 3];
            // With no alpha there is nothing to divide by, and the colour bytes keep the zeros
            // `out` began with. Otherwise, an opaque red pixel averaged equally with a transparent
            // green one stays pure red, with alpha 128.
            if (alpha > 0.0f) {
                const float unmultiply = 1.0f / alpha;
                q[i] = toByte(sum[i] * unmultiply);
                q[i + 1] = toByte(sum[i + 1] * unmultiply);
                q[i + 2] = toByte(sum[i + 2] * unmultiply);
            }
            q[i + 3] = toByte(alpha);
        }
    }
    // Replaced only now, because filterRow reads the old pixels and width until the last row is
    // done.
    pixels_ = std::move(out);
    width_ = w;
    height_ = h;
    return true;
}

std::vector<std::uint8_t> Image::takePixels() {
    std::vector<std::uint8_t> out = std::move(pixels_);
    // A moved-from vector has no promised content, so it is cleared to match the zero size.
    pixels_.clear();
    width_ = height_ = 0;
    error_ = ImageError::NoData;
    return out;
}

}  // namespace engine
