#pragma once
// Image: a decoded picture (PNG or JPEG) as 8-bit RGBA rows, top row first.
//
// Decoding is bounded: data above ImageLimits::maxBytes and pictures larger
// than maxWidth × maxHeight are refused before any pixel memory is taken;
// a broken or truncated file is an error result (false, error() says why),
// never a crash. A plain value, usable on any thread (one Image per thread).

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace engine {

struct ImageLimits {
    std::uint32_t maxWidth = 4096;
    std::uint32_t maxHeight = 4096;
    std::size_t maxBytes = 8u * 1024u * 1024u;
};

enum class ImageFormat { Unknown, Png, Jpeg };

enum class ImageError {
    None,
    NoData,         ///< empty input
    FileNotFound,   ///< (initWithFile) not readable
    DataTooLarge,   ///< more bytes than the limit
    TooManyPixels,  ///< wider or taller than the limit
    UnknownFormat,  ///< neither PNG nor JPEG
    Unsupported,    ///< a kind of PNG/JPEG we do not decode (e.g. CMYK JPEG)
    Corrupt,        ///< broken or truncated data
};

const char* imageErrorText(ImageError error);

class Image {
  public:
    static ImageFormat detectFormat(const std::uint8_t* data, std::size_t size);

    /// Decodes PNG or JPEG bytes. On failure the image is empty.
    bool initWithData(const std::uint8_t* data, std::size_t size, const ImageLimits& limits = {});
    /// Reads an asset (name relative to the resource root) and decodes it;
    /// the size limit applies before the file is read.
    bool initWithFile(const std::string& name, const ImageLimits& limits = {});
    /// The size of a PNG asset from its header alone (the file's size and
    /// the picture's within the limits); false when the header is not a
    /// PNG's or the limits refuse it (a full decode then says why).
    static bool readPngSize(const std::string& name, const ImageLimits& limits,
                            std::uint32_t& width, std::uint32_t& height);
    /// Takes ready RGBA pixels (width × height × 4 bytes).
    bool initWithRgba(std::uint32_t width, std::uint32_t height, std::vector<std::uint8_t> rgba);

    bool isValid() const { return width_ > 0 && height_ > 0; }
    std::uint32_t getWidth() const { return width_; }
    std::uint32_t getHeight() const { return height_; }
    ImageFormat getFormat() const { return format_; }
    ImageError getError() const { return error_; }
    const std::vector<std::uint8_t>& getPixels() const { return pixels_; }
    /// Moves the pixels out (the image becomes empty).
    std::vector<std::uint8_t> takePixels();
    /// Scales a picture larger than `maxWidth` × `maxHeight` down to fit, the
    /// aspect ratio kept (each side at least 1 pixel): every new pixel is the
    /// alpha-weighted mean of the source pixels it covers. True when it
    /// scaled; a picture that fits, or an empty one, stays as it is.
    bool scaleDownToFit(std::uint32_t maxWidth, std::uint32_t maxHeight);
    /// Scales down to exactly `width` × `height` (neither larger than now)
    /// with the same alpha-weighted mean. False, and nothing changed, for a
    /// larger or empty size, the same size or an empty picture.
    bool scaleDownTo(std::uint32_t width, std::uint32_t height);

  private:
    bool fail(ImageError error);

    std::vector<std::uint8_t> pixels_;
    std::uint32_t width_ = 0;
    std::uint32_t height_ = 0;
    ImageFormat format_ = ImageFormat::Unknown;
    ImageError error_ = ImageError::NoData;
};

}  // namespace engine
