/*
 * Loads one colour bitmap for each animal in the name list and keeps it by code point. load()
 * opens the font, picks a size, then renders and copies the glyphs one at a time. Failures only
 * leave entries out, so face() returns null and the caller needs a fallback.
 */
#include "server/http/AnimalFaces.h"

#include <ft2build.h>
#include FT_FREETYPE_H

#include "server/core/Logger.h"
#include "server/game/Names.h"

namespace mivo::server {
namespace {

/// Owns the library and the face for the length of the load.
struct FontFile {
    // Both start as null so that the destructor also works after a partly failed start. The face
    // must go first, since closing the library releases the faces it still holds.
    FT_Library library = nullptr;
    FT_Face face = nullptr;
    ~FontFile() {
        if (face != nullptr) {
            FT_Done_Face(face);
        }
        if (library != nullptr) {
            FT_Done_FreeType(library);
        }
    }
};

/// A colour bitmap glyph (premultiplied BGRA) as premultiplied RGBA.
RgbaPicture fromBgra(const FT_Bitmap& bitmap) {
    RgbaPicture picture;
    picture.width = static_cast<int>(bitmap.width);
    picture.height = static_cast<int>(bitmap.rows);
    picture.pixels.resize(static_cast<std::size_t>(picture.width) *
                          static_cast<std::size_t>(picture.height) * 4);
    for (int y = 0; y < picture.height; ++y) {
        // Source rows are pitch bytes apart, which can be more than width * 4, while the output
        // rows are packed without gaps.
        const uint8_t* in = bitmap.buffer + static_cast<std::ptrdiff_t>(y) * bitmap.pitch;
        uint8_t* out =
            &picture
                 .pixels[static_cast<std::size_t>(y) * static_cast<std::size_t>(picture.width) * 4];
        for (int x = 0; x < picture.width; ++x) {
            // Only red and blue trade places; the values are already premultiplied and need no
            // scaling.
            out[x * 4 + 0] = in[x * 4 + 2];
            out[x * 4 + 1] = in[x * 4 + 1];
            out[x * 4 + 2] = in[x * 4 + 0];
            out[x * 4 + 3] = in[x * 4 + 3];
        }
    }
    return picture;
}

}  // namespace

AnimalFaces AnimalFaces::load(const std::string& path, Logger& log) {
    AnimalFaces faces;
    FontFile font;
    // The font is opened only if the library started, and either failure returns an empty set.
    if (FT_Init_FreeType(&font.library) != 0 ||
        FT_New_Face(font.library, path.c_str(), 0, &font.face) != 0) {
        log.line("emoji font %s cannot be read: head pictures show drawn faces", path.c_str());
        return faces;
    }
    // Colour emoji fonts hold fixed-size bitmaps; the first strike is the
    // one there is (Noto's is 136 x 128).
    if (font.face->num_fixed_sizes > 0) {
        FT_Select_Size(font.face, 0);
    } else {
        // A width of 0 means the same as the height.
        FT_Set_Pixel_Sizes(font.face, 0, 128);
    }
    int missing = 0;
    for (const Animal& animal : animals()) {
        const FT_UInt glyph = FT_Get_Char_Index(font.face, static_cast<FT_ULong>(animal.face));
        // Index 0 is the font's missing glyph. An outline glyph would render as a grey bitmap, so
        // the pixel mode check rejects it along with glyphs that fail to load or are empty.
        if (glyph == 0 || FT_Load_Glyph(font.face, glyph, FT_LOAD_COLOR | FT_LOAD_RENDER) != 0 ||
            font.face->glyph->bitmap.pixel_mode != FT_PIXEL_MODE_BGRA ||
            font.face->glyph->bitmap.width == 0) {
            ++missing;
            continue;
        }
        // The pixels must be copied now, because the next load reuses the face's single glyph
        // slot.
        faces.faces_.emplace(animal.face, fromBgra(font.face->glyph->bitmap));
    }
    if (missing > 0) {
        log.line("emoji font %s lacks %d of the animal faces: their heads show drawn faces",
                 path.c_str(), missing);
    }
    return faces;
}

const RgbaPicture* AnimalFaces::face(char32_t codepoint) const {
    // The pointer refers into the map and is valid only as long as this object keeps the entry.
    auto found = faces_.find(codepoint);
    return found != faces_.end() ? &found->second : nullptr;
}

}  // namespace mivo::server
