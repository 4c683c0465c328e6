#pragma once
// SdlTextRasterizer: text through SDL_ttf (FreeType) from a font file in the
// resources (by default fonts/DroidSansFallbackFull.ttf, which covers Latin
// and Chinese). Colour, size, line wrapping and alignment come from
// TextStyle; the shadow is the same glyphs in the shadow colour, offset,
// under the text, box-blurred by shadowBlur. Glyphs the font lacks (the
// Chinese font has no Latin letters) come from the style's fallback font
// (Text sets fonts/DejaVuSans.ttf), sharing the baseline.
//
// A font that cannot be opened gets one log line and the default font; if
// that fails too, the fixed-metrics stand-in (blank text of the documented
// size), never a crash. Fonts stay open per file and size; textures are
// cached per string and style, and the cache drops the textures no label
// holds once it grows past kCacheLimit.
//
// Main thread only. Needs no window or GL context (pixels only).

#include <map>
#include <set>
#include <string>
#include <unordered_map>

#include "engine/core/RefPtr.h"
#include "engine/render/TextRasterizer.h"

struct _TTF_Font;

namespace engine::sdl {

class SdlTextRasterizer final : public TextRasterizer {
  public:
    static constexpr std::size_t kCacheLimit = 512;

    SdlTextRasterizer();
    ~SdlTextRasterizer() override;
    SdlTextRasterizer(const SdlTextRasterizer&) = delete;
    SdlTextRasterizer& operator=(const SdlTextRasterizer&) = delete;

    bool rasterize(const std::string& text, const TextStyle& style, Image& out) override;
    Texture* getTexture(const std::string& text, const TextStyle& style) override;
    /// The picture's size from the layout alone (no glyph drawn, no blur).
    Size measure(const std::string& text, const TextStyle& style) override;
    void clearCache() override { cache_.clear(); }
    std::size_t cacheSize() const { return cache_.size(); }

  private:
    /// `quiet`: a missing file is no error (the fallback font is optional).
    _TTF_Font* font(const std::string& file, int pixelSize, bool quiet = false);
    /// The style's font and its companion for missing glyphs (null: none),
    /// at the style's size; false when the style's font cannot be had.
    bool fontsFor(const TextStyle& style, _TTF_Font*& primary, _TTF_Font*& companion);
    std::string resolveFont(const std::string& file);

    bool ready_ = false;
    // One open font per file (null: could not be opened, not retried),
    // switched to the size each text asks for.
    struct OpenFont {
        _TTF_Font* font = nullptr;
        int pixelSize = 0;
    };
    std::map<std::string, OpenFont> fonts_;
    std::set<std::string> reported_;  // font files already logged as missing
    std::unordered_map<std::string, RefPtr<Texture>> cache_;
    FixedMetricsTextRasterizer fallback_;
};

}  // namespace engine::sdl
