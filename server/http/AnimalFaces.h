#pragma once
// The animal faces of the generated names, taken once from the colour emoji
// font as RGBA pictures. Loaded at start; read-only afterwards, so any
// thread may use a loaded set.

#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

namespace mivo::server {

class Logger;

struct RgbaPicture {
    int width = 0;
    int height = 0;
    std::vector<uint8_t> pixels;  // premultiplied RGBA, rows top to bottom
};

class AnimalFaces {
  public:
    AnimalFaces() = default;
    /// Every face of the names' animal list from the font at `path`. A
    /// missing font or glyph is logged once; those faces are left out.
    static AnimalFaces load(const std::string& path, Logger& log);

    /// The face for `codepoint`, or null when the font had none.
    const RgbaPicture* face(char32_t codepoint) const;
    std::size_t size() const { return faces_.size(); }

  private:
    std::unordered_map<char32_t, RgbaPicture> faces_;
};

}  // namespace mivo::server
