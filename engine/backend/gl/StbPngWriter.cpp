// writePng for the browser build (no libpng there): stb_image_write into
// the program's file system, from where the page can read it.
#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdio>

#include "engine/backend/gl/PngWriter.h"

namespace engine::gl {

bool writePng(const std::string& path, const Image& image, std::string& error) {
    if (!image.isValid()) {
        error = "the picture is empty";
        return false;
    }
    const int w = static_cast<int>(image.getWidth());
    const int h = static_cast<int>(image.getHeight());
    const std::string partial = path + ".part";
    if (stbi_write_png(partial.c_str(), w, h, 4, image.getPixels().data(), w * 4) == 0) {
        error = "cannot write the file";
        return false;
    }
    if (std::rename(partial.c_str(), path.c_str()) != 0) {
        std::remove(partial.c_str());
        error = "cannot rename the file into place";
        return false;
    }
    return true;
}

}  // namespace engine::gl
