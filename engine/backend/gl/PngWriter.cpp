/*
 * Encodes through libpng's simplified API into a sibling ".part" file, then renames that onto the
 * target, which is touched by nothing else here.
 */
#include "engine/backend/gl/PngWriter.h"

#include <png.h>

#include <cstdio>
#include <cstring>

namespace engine::gl {

bool writePng(const std::string& path, const Image& image, std::string& error) {
    if (!image.isValid()) {
        error = "empty image";
        return false;
    }
    png_image png;
    // libpng needs the unused fields zero, its opaque pointer above all, before the version is
    // set.
    std::memset(&png, 0, sizeof png);
    png.version = PNG_IMAGE_VERSION;
    png.width = image.getWidth();
    png.height = image.getHeight();
    png.format = PNG_FORMAT_RGBA;
    std::string temporary = path + ".part";
    // Row stride 0 means tightly packed rows: 3 RGBA pixels take 12 bytes.
    if (png_image_write_to_file(&png, temporary.c_str(), 0, image.getPixels().data(), 0, nullptr) ==
        0) {
        error = png.message;
        png_image_free(&png);
        std::remove(temporary.c_str());
        return false;
    }
    if (std::rename(temporary.c_str(), path.c_str()) != 0) {
        error = std::string("cannot rename to ") + path + ": " + std::strerror(errno);
        std::remove(temporary.c_str());
        return false;
    }
    return true;
}

}  // namespace engine::gl
