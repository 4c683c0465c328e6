#pragma once
// TextRasterizer: turns a string in a style into a texture, for text labels.
// A backend installs the real one (SDL_ttf/FreeType on the desktop); without
// one, a fixed-metrics stand-in gives transparent textures of a predictable
// size, so headless layouts and tests measure text the same way everywhere:
// each code point below U+0800 is 0.5 × size wide, every other one 1 × size,
// a line is 1.25 × size high, the shadow (if any) adds its offset.
//
// Textures come from a cache keyed by the string and the whole style, so a
// label that is drawn every frame is rasterised once.
//
// Units: design units; one texel per unit, times the style's raster scale. The texture's top-left
// is the top of the first line; the shadow extends it by |offset| on the offset's side.
//
// Threads: main thread only (textures are main-thread objects).

#include <cstdint>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/Ref.h"
#include "engine/image/Image.h"
#include "engine/image/Texture.h"
#include "engine/math/Vec2.h"
#include "engine/render/Color.h"
#include "engine/render/LineBreaking.h"

namespace engine {

enum class TextAlignment : std::uint8_t { Left, Center, Right };

struct TextStyle {
    /// A font file relative to the resource root; empty: the default font.
    std::string fontFile;
    float fontSize = 24.0f;
    Color4B color;  ///< white, opaque
    bool shadow = false;
    Color4B shadowColor{0, 0, 0, 255};
    /// Design units, y up: (2, -2) puts the shadow right of and below the text.
    Vec2 shadowOffset{2.0f, -2.0f};
    /// Blur radius of the shadow in design units (0: a sharp copy). A
    /// rasteriser that cannot blur draws the sharp copy.
    float shadowBlur = 0.0f;
    /// Glyphs missing in `fontFile` are drawn from this font (empty: none),
    /// e.g. Latin digits next to a font that covers only Chinese.
    std::string fallbackFontFile;
    /// Wrap lines longer than this (0: only at '\n').
    float maxLineWidth = 0.0f;
    /// Break lines at word boundaries and between CJK characters (engine
    /// breakIntoLines, the same in every rasteriser) within maxLineWidth, or
    /// the bound's width when that is 0. Off: the rasteriser's own wrapping
    /// at maxLineWidth, as labels always had it. A Text with this on and an
    /// area also shrinks its font until the wrapped lines fit the area.
    bool wrapWords = false;
    TextAlignment alignment = TextAlignment::Left;
    /// Texels per design unit the text is rasterised at (the frame's scale
    /// on a high-density screen), so it is drawn sharp where it is shown.
    /// Sizes above stay in design units; the texture's content scale says
    /// how to map it back. The stand-in ignores it.
    float rasterScale = 1.0f;
    /// The largest picture the text may fill, shadow included (design
    /// units); a side of 0 means kMaxTextSide. Lines past the height are
    /// dropped (the first line always stays whole) and a line past the
    /// width is cut, each cut marked with an ellipsis; no rasteriser makes a
    /// larger picture.
    Size maxSize;

    bool operator==(const TextStyle&) const = default;
};

/// The largest side of any text picture, whatever its style asks.
inline constexpr float kMaxTextSide = 2048.0f;

/// The font the engine ships, covering Latin and Chinese.
inline constexpr const char* kDefaultFontFile = "fonts/DroidSansFallbackFull.ttf";
/// The font labels fall back to for glyphs the default font lacks (Latin
/// letters and digits: the default font carries Chinese only).
inline constexpr const char* kDefaultFallbackFontFile = "fonts/DejaVuSans.ttf";

class TextRasterizer {
  public:
    virtual ~TextRasterizer() = default;

    /// Renders `text` (UTF-8) into `out` (RGBA, straight alpha). False (the
    /// image left empty) for empty text or when nothing can be drawn.
    virtual bool rasterize(const std::string& text, const TextStyle& style, Image& out) = 0;
    /// The cached texture of `text` in `style`, rasterised now if needed.
    /// Null for empty text. The cache holds a reference; callers retain what
    /// they keep.
    virtual Texture* getTexture(const std::string& text, const TextStyle& style) = 0;
    /// The size the picture of `text` in `style` has (what rasterize makes),
    /// without drawing its glyphs where the rasteriser can; (0, 0) for empty
    /// text. The default rasterises.
    virtual Size measure(const std::string& text, const TextStyle& style) {
        Texture* texture = getTexture(text, style);
        return texture != nullptr ? texture->getContentSize() : Size();
    }
    /// Drops cached textures (they stay alive while labels hold them).
    virtual void clearCache() = 0;

    /// The installed rasteriser, or the fixed-metrics stand-in.
    static TextRasterizer& getInstance() {
        std::unique_ptr<TextRasterizer>& installed = slot();
        return installed ? *installed : fallback();
    }
    /// Installs `rasterizer` (null: back to the stand-in); returns the old one.
    static std::unique_ptr<TextRasterizer> setInstance(std::unique_ptr<TextRasterizer> rasterizer) {
        return std::exchange(slot(), std::move(rasterizer));
    }

    /// The stand-in's measure: width and height of `text` without a shadow.
    static Size fixedMetrics(const std::string& text, float fontSize);

    /// The largest picture for `style`: maxSize where set, never beyond
    /// kMaxTextSide.
    static Size boundOf(const TextStyle& style);
    /// The width wrapWords breaks lines at: maxLineWidth (where set) within
    /// the bound, less the room the shadow takes.
    static float wrapWidthOf(const TextStyle& style);
    /// `text` with its lines broken (wrapText) when the style asks for
    /// wrapWords, else `text`; `widthOf` measures in the style's units.
    static std::string wrappedFor(const std::string& text, const TextStyle& style,
                                  const TextWidthFunction& widthOf);
    /// The leading part of `text` that can show within the bound, cut at a
    /// UTF-8 character: no more code points than glyphs a quarter of the
    /// font size wide would need to fill every line of it. Everything after
    /// could never be seen, so no rasteriser lays it out.
    static std::string clipToBound(const std::string& text, const TextStyle& style);

  private:
    static std::unique_ptr<TextRasterizer>& slot() {
        static std::unique_ptr<TextRasterizer> installed;
        return installed;
    }
    static TextRasterizer& fallback();
};

/// The stand-in: transparent textures of the documented size.
class FixedMetricsTextRasterizer final : public TextRasterizer {
  public:
    bool rasterize(const std::string& text, const TextStyle& style, Image& out) override {
        Size size = measure(text, style);
        auto w = static_cast<std::uint32_t>(size.width);
        auto h = static_cast<std::uint32_t>(size.height);
        if (w == 0 || h == 0) {
            return false;
        }
        return out.initWithRgba(w, h, std::vector<std::uint8_t>(std::size_t{w} * h * 4, 0));
    }
    /// The picture's size without making it (whole texels).
    Size measure(const std::string& text, const TextStyle& style) override {
        if (text.empty()) {
            return Size();
        }
        const float fontSize = style.fontSize;
        const std::string shown = wrappedFor(
            clipToBound(text, style), style,
            [fontSize](const std::string& line) { return fixedMetrics(line, fontSize).width; });
        Size size = fixedMetrics(shown, style.fontSize);
        if (style.shadow) {
            size.width += style.shadowOffset.x < 0 ? -style.shadowOffset.x : style.shadowOffset.x;
            size.height += style.shadowOffset.y < 0 ? -style.shadowOffset.y : style.shadowOffset.y;
        }
        // As every rasteriser: within the bound, but one line always whole.
        const Size bound = boundOf(style);
        const float oneLine = fixedMetrics("x", style.fontSize).height;
        size.width = size.width < bound.width ? size.width : bound.width;
        size.height = size.height < bound.height ? size.height
                      : bound.height > oneLine   ? bound.height
                                                 : oneLine;
        return Size(static_cast<float>(static_cast<std::uint32_t>(size.width + 0.999f)),
                    static_cast<float>(static_cast<std::uint32_t>(size.height + 0.999f)));
    }
    Texture* getTexture(const std::string& text, const TextStyle& style) override {
        // No cache: the textures are blank and cheap; callers retain theirs.
        Image image;
        if (!rasterize(text, style, image)) {
            return nullptr;
        }
        return Texture::createWithImage(image);
    }
    void clearCache() override {}
};

inline TextRasterizer& TextRasterizer::fallback() {
    static FixedMetricsTextRasterizer standIn;
    return standIn;
}

inline Size TextRasterizer::fixedMetrics(const std::string& text, float fontSize) {
    float lineWidth = 0.0f;
    float widest = 0.0f;
    int lines = 1;
    for (std::size_t i = 0; i < text.size();) {
        auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80 ? 1 : lead < 0xE0 ? 2 : lead < 0xF0 ? 3 : 4;
        if (lead == '\n') {
            widest = widest > lineWidth ? widest : lineWidth;
            lineWidth = 0.0f;
            ++lines;
        } else {
            lineWidth += fontSize * (length <= 2 ? 0.5f : 1.0f);
        }
        i += length;
    }
    widest = widest > lineWidth ? widest : lineWidth;
    return {widest, fontSize * 1.25f * static_cast<float>(lines)};
}

inline Size TextRasterizer::boundOf(const TextStyle& style) {
    auto side = [](float wanted) {
        return wanted > 0.0f && wanted < kMaxTextSide ? wanted : kMaxTextSide;
    };
    return {side(style.maxSize.width), side(style.maxSize.height)};
}

inline float TextRasterizer::wrapWidthOf(const TextStyle& style) {
    float width = boundOf(style).width;
    if (style.shadow) {
        width -= (style.shadowOffset.x < 0 ? -style.shadowOffset.x : style.shadowOffset.x) +
                 2.0f * style.shadowBlur;
    }
    if (style.maxLineWidth > 0.0f && style.maxLineWidth < width) {
        width = style.maxLineWidth;
    }
    return width > 1.0f ? width : 1.0f;
}

inline std::string TextRasterizer::wrappedFor(const std::string& text, const TextStyle& style,
                                              const TextWidthFunction& widthOf) {
    return style.wrapWords ? wrapText(text, wrapWidthOf(style), widthOf) : text;
}

inline std::string TextRasterizer::clipToBound(const std::string& text, const TextStyle& style) {
    const Size bound = boundOf(style);
    const float size = style.fontSize > 1.0f ? style.fontSize : 1.0f;
    const auto perLine = static_cast<std::size_t>(bound.width / (size * 0.25f)) + 1;
    const auto lines = static_cast<std::size_t>(bound.height / size) + 1;
    const std::size_t most = perLine * lines + lines;  // each line may end in '\n'
    std::size_t codePoints = 0;
    for (std::size_t i = 0; i < text.size(); ++i) {
        if ((static_cast<unsigned char>(text[i]) & 0xC0u) != 0x80u && ++codePoints > most) {
            return text.substr(0, i);
        }
    }
    return text;
}

}  // namespace engine
