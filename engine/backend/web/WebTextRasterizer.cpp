/*
 * Draws strings through the page's canvas functions and keeps the resulting textures by text and
 * style. getTexture looks in the cache first, and on a miss calls rasterize, which breaks the
 * lines with the canvas's measurements, has the canvas draw them and copies the pixels into an
 * Image. If the canvas returns no pixels, the fixed-metrics rasterizer draws the text instead.
 */
#include "engine/backend/web/WebTextRasterizer.h"

#include <emscripten/emscripten.h>

#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <vector>

extern "C" {
// library_mivo_text.js
unsigned char* mivo_text_rasterize(const char* text, const char* font, const char* fallback,
                                   float size, int r, int g, int b, int a, int shadow, int sr,
                                   int sg, int sb, int sa, float sdx, float sdy, float blur,
                                   float maxWidth, int align, int* out);
double mivo_text_measure(const char* text, const char* font, const char* fallback, float size);
}

namespace engine::web {
namespace {

// Every style value that affects the picture must be part of the key, or two styles would share
// one texture. The free text comes last, so a '|' inside it cannot be taken for a style field. The
// size goes in unrounded: 23.6 and 24.4 get separate entries although both are drawn at 24.
std::string cacheKey(const std::string& text, const TextStyle& s) {
    char buffer[192];
    std::snprintf(buffer, sizeof buffer, "|%g|%u,%u,%u,%u|%d|%u,%u,%u,%u|%g,%g,%g|%g|%d|%d|",
                  static_cast<double>(s.fontSize), s.color.r, s.color.g, s.color.b, s.color.a,
                  s.shadow ? 1 : 0, s.shadowColor.r, s.shadowColor.g, s.shadowColor.b,
                  s.shadowColor.a, static_cast<double>(s.shadowOffset.x),
                  static_cast<double>(s.shadowOffset.y), static_cast<double>(s.shadowBlur),
                  static_cast<double>(s.maxLineWidth), static_cast<int>(s.alignment),
                  s.wrapWords ? 1 : 0);
    return s.fontFile + "|" + s.fallbackFontFile + buffer + text;
}

}  // namespace

bool WebTextRasterizer::rasterize(const std::string& text, const TextStyle& style, Image& out) {
    if (text.empty()) {
        return false;
    }
    // The reference keeps the chosen string alive to the end of the function, which the measuring
    // lambda and the draw call both need.
    const std::string& font =
        style.fontFile.empty() ? std::string(kDefaultFontFile) : style.fontFile;
    // Measuring and drawing use the same whole size; otherwise a line that fits when measured
    // could be too wide when drawn.
    const float fontSize = std::round(style.fontSize);
    // The canvas measures, the engine breaks: the same lines as the desktop's.
    const std::string shown =
        wrappedFor(text, style, [&font, &style, fontSize](const std::string& line) {
            return static_cast<float>(mivo_text_measure(line.c_str(), font.c_str(),
                                                        style.fallbackFontFile.c_str(), fontSize));
        });
    int size[2] = {0, 0};
    const Color4B& c = style.color;
    const Color4B& s = style.shadowColor;
    unsigned char* pixels = mivo_text_rasterize(
        shown.c_str(), font.c_str(), style.fallbackFontFile.c_str(), fontSize, c.r, c.g, c.b, c.a,
        style.shadow ? 1 : 0, s.r, s.g, s.b, s.a, style.shadowOffset.x, style.shadowOffset.y,
        style.shadow ? style.shadowBlur : 0.0f, style.maxLineWidth,
        static_cast<int>(style.alignment), size);
    if (pixels == nullptr) {
        return fallback_.rasterize(text, style, out);
    }
    // Four bytes per pixel, widened before multiplying: 100 by 40 gives 16000 bytes.
    const std::size_t bytes = static_cast<std::size_t>(size[0]) * size[1] * 4;
    // Copied before the free, since the buffer is a malloc'd block that belongs to this function.
    std::vector<std::uint8_t> rgba(pixels, pixels + bytes);
    std::free(pixels);
    return out.initWithRgba(static_cast<std::uint32_t>(size[0]),
                            static_cast<std::uint32_t>(size[1]), std::move(rgba));
}

Texture* WebTextRasterizer::getTexture(const std::string& text, const TextStyle& style) {
    if (text.empty()) {
        return nullptr;
    }
    std::string key = cacheKey(text, style);
    auto it = cache_.find(key);
    if (it != cache_.end()) {
        return it->second.get();
    }
    Image image;
    // A failure is not cached, so the next call with the same text tries again.
    if (!rasterize(text, style, image)) {
        return nullptr;
    }
    Texture* texture = Texture::createWithImage(image);
    if (texture == nullptr) {
        return nullptr;
    }
    // At the limit, drops the textures that only the cache still holds. Those in use elsewhere
    // stay, so the map can grow past kCacheLimit. The new texture goes in after the sweep and so
    // is not a candidate for it.
    if (cache_.size() >= kCacheLimit) {
        for (auto entry = cache_.begin(); entry != cache_.end();) {
            entry =
                entry->second->getReferenceCount() == 1 ? cache_.erase(entry) : std::next(entry);
        }
    }
    cache_.emplace(std::move(key), RefPtr<Texture>(texture));
    return texture;
}

}  // namespace engine::web
