#pragma once
// WebTextRasterizer: text through the browser's Canvas 2D. The page loads
// the bundled fonts as font faces before the program starts (family
// "mivo:" + the file name, e.g. "mivo:fonts/DejaVuSans.ttf"); a style's font
// and its fallback font become one CSS font list, so glyphs missing in the
// first come from the second as on the desktop. Lines break at '\n' and,
// with a maximum width, between words (or characters where a word alone is
// too wide); the shadow is the same text in the shadow colour, offset and
// blurred by the canvas's own filter. The pixels are read back as straight
// RGBA.
//
// A font that did not load is drawn in the browser's sans-serif; a text
// the canvas cannot draw falls back to the fixed-metrics stand-in. Textures
// are cached per string and style like the desktop's (same limit).
//
// Main thread only.

#include <string>
#include <unordered_map>

#include "engine/core/RefPtr.h"
#include "engine/render/TextRasterizer.h"

namespace engine::web {

class WebTextRasterizer final : public TextRasterizer {
  public:
    static constexpr std::size_t kCacheLimit = 512;

    bool rasterize(const std::string& text, const TextStyle& style, Image& out) override;
    Texture* getTexture(const std::string& text, const TextStyle& style) override;
    void clearCache() override { cache_.clear(); }

  private:
    std::unordered_map<std::string, RefPtr<Texture>> cache_;
    FixedMetricsTextRasterizer fallback_;
};

}  // namespace engine::web
