#pragma once
// writePng: saves an Image (RGBA, top row first) as a PNG file, written to a
// temporary name and renamed, so a reader never sees half a picture.
// Any thread (one call per file).

#include <string>

#include "engine/image/Image.h"

namespace engine::gl {

/// False, with `error` saying why, when the image is empty or the file
/// cannot be written.
bool writePng(const std::string& path, const Image& image, std::string& error);

}  // namespace engine::gl
