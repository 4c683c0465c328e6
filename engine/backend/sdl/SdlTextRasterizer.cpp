#include "engine/backend/sdl/SdlTextRasterizer.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_ttf.h>

#include <cmath>
#include <cstdio>

#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"

namespace engine::sdl {
namespace {

// Debian's copy of the same font, for runs without the resource folder.
constexpr const char* kSystemFallbackFont =
    "/usr/share/fonts/truetype/droid/DroidSansFallbackFull.ttf";

std::string cacheKey(const std::string& text, const TextStyle& s) {
    char buffer[288];
    std::snprintf(buffer, sizeof buffer,
                  "|%g|%u,%u,%u,%u|%d|%u,%u,%u,%u|%g,%g,%g|%g|%d|%g,%g|%g|%d|",
                  static_cast<double>(s.fontSize), s.color.r, s.color.g, s.color.b, s.color.a,
                  s.shadow ? 1 : 0, s.shadowColor.r, s.shadowColor.g, s.shadowColor.b,
                  s.shadowColor.a, static_cast<double>(s.shadowOffset.x),
                  static_cast<double>(s.shadowOffset.y), static_cast<double>(s.shadowBlur),
                  static_cast<double>(s.maxLineWidth), static_cast<int>(s.alignment),
                  static_cast<double>(s.maxSize.width), static_cast<double>(s.maxSize.height),
                  static_cast<double>(s.rasterScale), s.wrapWords ? 1 : 0);
    return s.fontFile + "|" + s.fallbackFontFile + buffer + text;
}

// Straight-alpha "over": src (colour c, alpha a 0–255) onto the pixel.
void over(std::uint8_t* p, const Color4B& c, unsigned a) {
    if (a == 0) {
        return;
    }
    unsigned da = p[3];
    unsigned outA = a + da * (255 - a) / 255;
    if (outA == 0) {
        return;
    }
    auto mix = [&](unsigned s, unsigned d) {
        return static_cast<std::uint8_t>((s * a + d * da * (255 - a) / 255 + outA / 2) / outA);
    };
    p[0] = mix(c.r, p[0]);
    p[1] = mix(c.g, p[1]);
    p[2] = mix(c.b, p[2]);
    p[3] = static_cast<std::uint8_t>(outA);
}

}  // namespace

SdlTextRasterizer::SdlTextRasterizer() {
    if (TTF_WasInit() == 0 && TTF_Init() != 0) {
        log("Text: cannot start SDL_ttf: %s; text is blank", TTF_GetError());
        return;
    }
    ready_ = true;
}

SdlTextRasterizer::~SdlTextRasterizer() {
    cache_.clear();
    for (auto& [key, f] : fonts_) {
        if (f.font != nullptr) {
            TTF_CloseFont(f.font);
        }
    }
    fonts_.clear();
    if (ready_) {
        TTF_Quit();
    }
}

std::string SdlTextRasterizer::resolveFont(const std::string& file) {
    const std::string wanted = file.empty() ? std::string(kDefaultFontFile) : file;
    FileUtils& files = FileUtils::getInstance();
    if (files.isFileExist(wanted)) {
        return files.fullPathForFilename(wanted);
    }
    if (reported_.insert(wanted).second) {
        log("Text: font '%s' not found; using the default font", wanted.c_str());
    }
    if (files.isFileExist(kDefaultFontFile)) {
        return files.fullPathForFilename(kDefaultFontFile);
    }
    std::FILE* probe = std::fopen(kSystemFallbackFont, "rb");
    if (probe != nullptr) {
        std::fclose(probe);
        return kSystemFallbackFont;
    }
    return {};
}

_TTF_Font* SdlTextRasterizer::font(const std::string& file, int pixelSize, bool quiet) {
    auto it = fonts_.find(file);
    if (it != fonts_.end()) {
        OpenFont& open = it->second;
        if (open.font != nullptr && open.pixelSize != pixelSize &&
            TTF_SetFontSize(open.font, pixelSize) == 0) {
            open.pixelSize = pixelSize;
        }
        return open.font;
    }
    std::string path;
    if (!quiet) {
        path = resolveFont(file);
    } else if (FileUtils::getInstance().isFileExist(file)) {
        path = FileUtils::getInstance().fullPathForFilename(file);
    }
    TTF_Font* opened = path.empty() ? nullptr : TTF_OpenFont(path.c_str(), pixelSize);
    if (opened == nullptr && !quiet && reported_.insert(path + "#open").second) {
        log("Text: cannot open a font for '%s' (%s); text is blank",
            file.empty() ? kDefaultFontFile : file.c_str(),
            path.empty() ? "no font file" : TTF_GetError());
    }
    fonts_[file] = OpenFont{opened, pixelSize};  // null too: not retried every frame
    return opened;
}

namespace {

// Decodes one UTF-8 code point at `i` (advancing it); bad bytes give U+FFFD.
char32_t nextCodePoint(const std::string& text, std::size_t& i) {
    auto byte = [&](std::size_t k) { return static_cast<unsigned char>(text[k]); };
    unsigned char lead = byte(i);
    std::size_t length = lead < 0x80           ? 1
                         : (lead >> 5) == 0x6  ? 2
                         : (lead >> 4) == 0xE  ? 3
                         : (lead >> 3) == 0x1E ? 4
                                               : 0;
    if (length == 0 || i + length > text.size()) {
        ++i;
        return 0xFFFD;
    }
    char32_t cp = length == 1 ? lead : lead & (0x7F >> length);
    for (std::size_t k = 1; k < length; ++k) {
        if ((byte(i + k) & 0xC0) != 0x80) {
            ++i;
            return 0xFFFD;
        }
        cp = (cp << 6) | (byte(i + k) & 0x3F);
    }
    i += length;
    return cp;
}

// Two passes of a separable box blur of `radius` over one channel.
void boxBlur(std::vector<std::uint8_t>& alpha, int width, int height, int radius) {
    if (radius <= 0 || alpha.empty()) {
        return;
    }
    std::vector<std::uint8_t> temp(alpha.size());
    auto pass = [&](const std::vector<std::uint8_t>& from, std::vector<std::uint8_t>& to,
                    bool horizontal) {
        int lines = horizontal ? height : width;
        int length = horizontal ? width : height;
        for (int line = 0; line < lines; ++line) {
            auto at = [&](int i) {
                return horizontal ? static_cast<std::size_t>(line) * width + i
                                  : static_cast<std::size_t>(i) * width + line;
            };
            int sum = 0;
            for (int i = -radius; i <= radius; ++i) {
                sum += (i >= 0 && i < length) ? from[at(i)] : 0;
            }
            for (int i = 0; i < length; ++i) {
                to[at(i)] = static_cast<std::uint8_t>(sum / (2 * radius + 1));
                int out = i - radius;
                int in = i + radius + 1;
                sum -= (out >= 0) ? from[at(out)] : 0;
                sum += (in < length) ? from[at(in)] : 0;
            }
        }
    };
    pass(alpha, temp, true);
    pass(temp, alpha, false);
}

// Layout: lines (at '\n', and greedily at the wrap width, preferring the last
// space), each line cut into runs of one font: the style's font where it has
// the glyph, the style's fallback font where only that one has it. Runs sit
// on a common baseline. SDL_ttf renders each run (kerning within runs).
struct Run {
    TTF_Font* font;
    std::string text;
    int x;
    int width;
};
using Line = std::vector<Run>;

struct Glyph {
    TTF_Font* font;
    std::string bytes;
};
using GlyphLine = std::vector<Glyph>;

struct Fonts {
    TTF_Font* primary;
    TTF_Font* companion;  // null: none

    TTF_Font* forCodePoint(char32_t cp) const {
        if (companion != nullptr && TTF_GlyphIsProvided32(primary, cp) == 0 &&
            TTF_GlyphIsProvided32(companion, cp) != 0) {
            return companion;
        }
        return primary;
    }
    // The taller of the two, so that runs of either share a baseline.
    int ascent() const {
        int a = TTF_FontAscent(primary);
        return companion != nullptr ? std::max(a, TTF_FontAscent(companion)) : a;
    }
    int lineSkip() const {
        int skip = TTF_FontLineSkip(primary);
        return companion != nullptr ? std::max(skip, TTF_FontLineSkip(companion)) : skip;
    }
};

// --- layout -----------------------------------------------------------------

// The text's code points, line by line at '\n', each with its font.
std::vector<GlyphLine> splitLines(const std::string& text, const Fonts& fonts) {
    std::vector<GlyphLine> lines(1);
    for (std::size_t i = 0; i < text.size();) {
        std::size_t from = i;
        char32_t cp = nextCodePoint(text, i);
        if (cp == U'\n') {
            lines.emplace_back();
            continue;
        }
        lines.back().push_back(Glyph{fonts.forCodePoint(cp), text.substr(from, i - from)});
    }
    return lines;
}

// --- measuring --------------------------------------------------------------

int measure(TTF_Font* font, const std::string& text) {
    int w = 0;
    int h = 0;
    TTF_SizeUTF8(font, text.c_str(), &w, &h);
    return w;
}

// Glyphs [begin, end) as runs of one font each, placed side by side.
Line runsOf(const GlyphLine& glyphs, std::size_t begin, std::size_t end) {
    Line runs;
    int x = 0;
    for (std::size_t g = begin; g < end; ++g) {
        if (runs.empty() || runs.back().font != glyphs[g].font) {
            if (!runs.empty()) {
                runs.back().width = measure(runs.back().font, runs.back().text);
                x += runs.back().width;
            }
            runs.push_back(Run{glyphs[g].font, {}, x, 0});
        }
        runs.back().text += glyphs[g].bytes;
    }
    if (!runs.empty()) {
        runs.back().width = measure(runs.back().font, runs.back().text);
    }
    return runs;
}

int widthOf(const Line& runs) {
    return runs.empty() ? 0 : runs.back().x + runs.back().width;
}

// Where the line starting at `begin` ends: all of it when it fits the wrap
// width (0: no wrapping), else the longest prefix that fits (at least one
// glyph), taken back to its last space when there is one.
std::size_t lineEnd(const GlyphLine& glyphs, std::size_t begin, int wrap) {
    std::size_t end = glyphs.size();
    if (wrap <= 0 || widthOf(runsOf(glyphs, begin, end)) <= wrap) {
        return end;
    }
    std::size_t fit = begin + 1;
    while (fit < glyphs.size() && widthOf(runsOf(glyphs, begin, fit + 1)) <= wrap) {
        ++fit;
    }
    std::size_t space = fit;
    while (space > begin + 1 && glyphs[space - 1].bytes != " ") {
        --space;
    }
    return space > begin + 1 ? space : fit;
}

// One drawn line: glyphs [begin, end) of the '\n' line `line`.
struct Span {
    std::size_t line;
    std::size_t begin;
    std::size_t end;
};

// The lines as drawn: each '\n' line wrapped into one or more (an empty one
// stays an empty line); no more than `most` of them.
std::vector<Span> breakLines(const std::vector<GlyphLine>& lines, int wrap, std::size_t most) {
    std::vector<Span> spans;
    for (std::size_t l = 0; l < lines.size() && spans.size() < most; ++l) {
        const GlyphLine& glyphs = lines[l];
        if (glyphs.empty()) {
            spans.push_back(Span{l, 0, 0});
            continue;
        }
        std::size_t begin = 0;
        while (begin < glyphs.size() && spans.size() < most) {
            std::size_t end = lineEnd(glyphs, begin, wrap);
            spans.push_back(Span{l, begin, end});
            begin = end;
            while (wrap > 0 && begin < glyphs.size() && glyphs[begin].bytes == " ") {
                ++begin;  // a wrapped line does not start with the space it broke at
            }
        }
    }
    return spans;
}

// The glyph that marks a cut: "…" from whichever font has it, else "...".
Glyph ellipsis(const Fonts& fonts) {
    TTF_Font* font = fonts.forCodePoint(U'\u2026');
    if (TTF_GlyphIsProvided32(font, U'\u2026') != 0) {
        return Glyph{font, "\xe2\x80\xa6"};
    }
    return Glyph{fonts.forCodePoint(U'.'), "..."};
}

// A span as runs no wider than `maxWidth`: whole when it fits and is not
// `cut` (lines followed it that do not fit), otherwise its longest prefix
// that leaves room for the ellipsis, then the ellipsis.
Line fitLine(const GlyphLine& glyphs, const Span& span, int maxWidth, bool cut,
             const Fonts& fonts) {
    Line whole = runsOf(glyphs, span.begin, span.end);
    if (!cut && widthOf(whole) <= maxWidth) {
        return whole;
    }
    const Glyph dots = ellipsis(fonts);
    const int room = maxWidth - measure(dots.font, dots.bytes);
    // Widths grow with the prefix: the longest prefix that fits, by halving.
    std::size_t fits = span.begin;
    std::size_t low = span.begin + 1;
    std::size_t high = span.end;
    while (low <= high) {
        std::size_t mid = low + (high - low) / 2;
        if (widthOf(runsOf(glyphs, span.begin, mid)) <= room) {
            fits = mid;
            low = mid + 1;
        } else {
            high = mid - 1;
        }
    }
    GlyphLine kept(glyphs.begin() + static_cast<std::ptrdiff_t>(span.begin),
                   glyphs.begin() + static_cast<std::ptrdiff_t>(fits));
    kept.push_back(dots);
    return runsOf(kept, 0, kept.size());
}

// The text laid out within `maxWidth` × `maxLines`: lines past the last are
// dropped and the last kept one ends in an ellipsis; a line too wide is cut.
std::vector<Line> layOut(const std::vector<GlyphLine>& lines, int wrap, int maxWidth,
                         std::size_t maxLines, const Fonts& fonts) {
    std::vector<Span> spans = breakLines(lines, wrap, maxLines + 1);
    const bool more = spans.size() > maxLines;
    if (more) {
        spans.resize(maxLines);
    }
    std::vector<Line> laid;
    laid.reserve(spans.size());
    for (std::size_t i = 0; i < spans.size(); ++i) {
        const bool cut = more && i + 1 == spans.size();
        laid.push_back(fitLine(lines[spans[i].line], spans[i], maxWidth, cut, fonts));
    }
    return laid;
}

// --- blit -------------------------------------------------------------------

// Where the laid-out lines go in the picture.
struct Placement {
    int textWidth;
    int ascent;
    int lineSkip;
    TextAlignment alignment;
};

// Renders every run at (ox, oy) and hands each covered pixel inside the
// picture to `plot(index, alpha)`, alpha scaled by `opacity` (0–255).
template <typename Plot>
void blit(const std::vector<Line>& laid, const Placement& place, int ox, int oy, int width,
          int height, unsigned opacity, Plot plot) {
    SDL_Color white{255, 255, 255, 255};
    for (std::size_t l = 0; l < laid.size(); ++l) {
        int lineWidth = widthOf(laid[l]);
        int alignX = place.alignment == TextAlignment::Center  ? (place.textWidth - lineWidth) / 2
                     : place.alignment == TextAlignment::Right ? place.textWidth - lineWidth
                                                               : 0;
        for (const Run& run : laid[l]) {
            SDL_Surface* glyphs = TTF_RenderUTF8_Blended(run.font, run.text.c_str(), white);
            SDL_Surface* rgba = glyphs != nullptr
                                    ? SDL_ConvertSurfaceFormat(glyphs, SDL_PIXELFORMAT_RGBA32, 0)
                                    : nullptr;
            SDL_FreeSurface(glyphs);
            if (rgba == nullptr) {
                log("Text: cannot render '%s': %s", run.text.c_str(), TTF_GetError());
                continue;
            }
            int baseX = ox + alignX + run.x;
            int baseY = oy + place.lineSkip * static_cast<int>(l) +
                        (place.ascent - TTF_FontAscent(run.font));
            SDL_LockSurface(rgba);
            for (int y = 0; y < rgba->h; ++y) {
                int py = baseY + y;
                if (py < 0 || py >= height) {
                    continue;
                }
                const auto* row = static_cast<const std::uint8_t*>(rgba->pixels) + y * rgba->pitch;
                for (int x = 0; x < rgba->w; ++x) {
                    int px = baseX + x;
                    if (px < 0 || px >= width) {
                        continue;
                    }
                    plot(static_cast<std::size_t>(py) * width + px,
                         unsigned{row[x * 4 + 3]} * opacity / 255);
                }
            }
            SDL_UnlockSurface(rgba);
            SDL_FreeSurface(rgba);
        }
    }
}

// --- shadow -----------------------------------------------------------------

// The shadow's offset (design y runs up, picture rows run down) and blur
// radius; all zero without a shadow.
struct ShadowGeometry {
    int dx = 0;
    int dy = 0;
    int blur = 0;
};

ShadowGeometry shadowGeometry(const TextStyle& style) {
    if (!style.shadow) {
        return {};
    }
    return {static_cast<int>(std::lround(style.shadowOffset.x)),
            -static_cast<int>(std::lround(style.shadowOffset.y)),
            std::clamp(static_cast<int>(std::lround(style.shadowBlur)), 0, 32)};
}

// The shadow's coverage is collected first (the strongest glyph wins),
// blurred, then laid down under the text.
void drawShadow(const std::vector<Line>& laid, const Placement& place, int ox, int oy, int width,
                int height, int blur, const Color4B& color, std::vector<std::uint8_t>& pixels) {
    std::vector<std::uint8_t> coverage(static_cast<std::size_t>(width) * height, 0);
    blit(laid, place, ox, oy, width, height, color.a, [&](std::size_t at, unsigned a) {
        coverage[at] = static_cast<std::uint8_t>(std::max<unsigned>(coverage[at], a));
    });
    boxBlur(coverage, width, height, blur);
    for (std::size_t at = 0; at < coverage.size(); ++at) {
        over(&pixels[at * 4], color, coverage[at]);
    }
}

}  // namespace

namespace {

/// Where the lines go and how large the picture is, before any glyph is drawn.
struct Geometry {
    std::vector<Line> laid;
    Placement place;
    ShadowGeometry shadow;
    int textX = 0;
    int textY = 0;
    int width = 0;
    int height = 0;
};

Geometry geometryOf(const std::string& text, const TextStyle& style, const Fonts& fonts) {
    Geometry g;
    // Within the bound, shadow included: a blurred shadow spreads by its
    // radius on every side.
    const Size bound = TextRasterizer::boundOf(style);
    g.shadow = shadowGeometry(style);
    const int maxWidth = std::max(
        1, static_cast<int>(std::floor(bound.width)) - std::abs(g.shadow.dx) - 2 * g.shadow.blur);
    const int roomHeight =
        static_cast<int>(std::floor(bound.height)) - std::abs(g.shadow.dy) - 2 * g.shadow.blur;
    // One line is always whole, even in an area lower than the font.
    const int lineSkip = std::max(1, fonts.lineSkip());
    const int maxHeight = std::max(roomHeight, lineSkip);
    const auto maxLines = static_cast<std::size_t>(maxHeight / lineSkip);
    int wrap = style.maxLineWidth > 0.0f ? static_cast<int>(std::floor(style.maxLineWidth)) : 0;
    wrap = std::min(wrap, maxWidth);
    // Words wrapped by the engine's breaking arrive as lines that fit, so the
    // wrap below never cuts them again.
    const std::string shown = TextRasterizer::wrappedFor(
        TextRasterizer::clipToBound(text, style), style, [&fonts](const std::string& line) {
            std::vector<GlyphLine> glyphs = splitLines(line, fonts);
            return static_cast<float>(widthOf(runsOf(glyphs[0], 0, glyphs[0].size())));
        });
    g.laid = layOut(splitLines(shown, fonts), wrap, maxWidth, maxLines, fonts);
    g.place = Placement{1, fonts.ascent(), fonts.lineSkip(), style.alignment};
    for (const Line& runs : g.laid) {
        g.place.textWidth = std::max(g.place.textWidth, widthOf(runs));
    }
    if (wrap > 0 && style.alignment != TextAlignment::Left) {
        g.place.textWidth = std::max(g.place.textWidth, wrap);
    }
    g.place.textWidth = std::min(g.place.textWidth, maxWidth);
    const int textHeight = std::min(maxHeight, g.place.lineSkip * static_cast<int>(g.laid.size()));
    g.textX = (g.shadow.dx < 0 ? -g.shadow.dx : 0) + g.shadow.blur;
    g.textY = (g.shadow.dy < 0 ? -g.shadow.dy : 0) + g.shadow.blur;
    g.width = g.place.textWidth + std::abs(g.shadow.dx) + 2 * g.shadow.blur;
    g.height = textHeight + std::abs(g.shadow.dy) + 2 * g.shadow.blur;
    return g;
}

}  // namespace

bool SdlTextRasterizer::fontsFor(const TextStyle& style, _TTF_Font*& primary,
                                 _TTF_Font*& companion) {
    int pixelSize = std::max(1, static_cast<int>(std::lround(style.fontSize)));
    primary = ready_ ? font(style.fontFile, pixelSize) : nullptr;
    companion = primary == nullptr || style.fallbackFontFile.empty()
                    ? nullptr
                    : font(style.fallbackFontFile, pixelSize, /*quiet=*/true);
    return primary != nullptr;
}

bool SdlTextRasterizer::rasterize(const std::string& text, const TextStyle& style, Image& out) {
    if (text.empty()) {
        return false;
    }
    Fonts fonts{nullptr, nullptr};
    if (!fontsFor(style, fonts.primary, fonts.companion)) {
        return fallback_.rasterize(text, style, out);
    }
    Geometry g = geometryOf(text, style, fonts);
    std::vector<std::uint8_t> pixels(static_cast<std::size_t>(g.width) * g.height * 4, 0);
    if (style.shadow) {
        drawShadow(g.laid, g.place, g.textX + g.shadow.dx, g.textY + g.shadow.dy, g.width, g.height,
                   g.shadow.blur, style.shadowColor, pixels);
    }
    blit(g.laid, g.place, g.textX, g.textY, g.width, g.height, style.color.a,
         [&](std::size_t at, unsigned a) { over(&pixels[at * 4], style.color, a); });
    return out.initWithRgba(static_cast<std::uint32_t>(g.width),
                            static_cast<std::uint32_t>(g.height), std::move(pixels));
}

Size SdlTextRasterizer::measure(const std::string& text, const TextStyle& style) {
    if (text.empty()) {
        return Size();
    }
    auto cached = cache_.find(cacheKey(text, style));
    if (cached != cache_.end()) {
        return cached->second->getContentSize();
    }
    Fonts fonts{nullptr, nullptr};
    if (!fontsFor(style, fonts.primary, fonts.companion)) {
        return fallback_.measure(text, style);
    }
    Geometry g = geometryOf(text, style, fonts);
    return Size(static_cast<float>(g.width), static_cast<float>(g.height));
}

Texture* SdlTextRasterizer::getTexture(const std::string& text, const TextStyle& style) {
    if (text.empty()) {
        return nullptr;
    }
    // What lies past the bound never shows: neither kept in the key nor laid out.
    const std::string shown = clipToBound(text, style);
    std::string key = cacheKey(shown, style);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        return it->second.get();
    }
    // At a raster scale the text is drawn at its size on screen: every
    // length of the style grows by it, the texture says how to map back.
    const float scale = style.rasterScale > 0.0f ? style.rasterScale : 1.0f;
    TextStyle scaled = style;
    scaled.fontSize *= scale;
    scaled.shadowOffset = Vec2(style.shadowOffset.x * scale, style.shadowOffset.y * scale);
    scaled.shadowBlur *= scale;
    scaled.maxLineWidth *= scale;
    scaled.maxSize = Size(style.maxSize.width * scale, style.maxSize.height * scale);
    scaled.rasterScale = 1.0f;
    Image image;
    if (!rasterize(shown, scaled, image)) {
        return nullptr;
    }
    Texture* texture = Texture::createWithImage(image);
    if (texture == nullptr) {
        return nullptr;
    }
    texture->setContentScale(scale);
    if (cache_.size() >= kCacheLimit) {
        for (auto entry = cache_.begin(); entry != cache_.end();) {
            entry =
                entry->second->getReferenceCount() == 1 ? cache_.erase(entry) : std::next(entry);
        }
    }
    cache_.emplace(std::move(key), RefPtr<Texture>(texture));
    return texture;
}

}  // namespace engine::sdl
