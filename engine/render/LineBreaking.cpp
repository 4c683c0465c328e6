/*
 * Splits UTF-8 text into lines that fit a width measured by the caller's callback. Text is first
 * cut at '\n'; a paragraph that is too wide is decoded into characters, grouped into units that
 * end where a break is allowed, and fed in order to a filler that packs units into lines. All
 * positions are byte offsets into the paragraph, so units and pieces are cut without re-encoding.
 * The joined form runs the same path and puts '\n' back between the lines.
 */
#include "engine/render/LineBreaking.h"

#include <cstddef>

namespace engine {
namespace {

// Bytes [begin, end) of the paragraph, with the code point decoded from them.
struct Character {
    std::size_t begin;
    std::size_t end;
    char32_t codePoint;
};

// The code points of one line without '\n'; a bad byte is a character of
// its own (it is drawn as whatever the rasteriser draws for it).
std::vector<Character> charactersOf(const std::string& text) {
    std::vector<Character> out;
    for (std::size_t i = 0; i < text.size();) {
        const auto lead = static_cast<unsigned char>(text[i]);
        std::size_t length = lead < 0x80           ? 1
                             : (lead >> 5) == 0x6  ? 2
                             : (lead >> 4) == 0xE  ? 3
                             : (lead >> 3) == 0x1E ? 4
                                                   : 1;
        // A sequence cut short by the end of the text is taken one byte at a time, so the loop
        // below never reads past the end.
        if (i + length > text.size()) {
            length = 1;
        }
        // The mask keeps the payload bits of the lead byte: 0x1F, 0x0F or 0x07 for lengths 2, 3
        // and 4. E3 80 81 starts as 3 and becomes U+3001.
        char32_t cp = length == 1 ? lead : lead & (0x7Fu >> length);
        for (std::size_t k = 1; k < length; ++k) {
            cp = (cp << 6) | (static_cast<unsigned char>(text[i + k]) & 0x3Fu);
        }
        out.push_back(Character{i, i + length, cp});
        i += length;
    }
    return out;
}

bool isSpace(char32_t cp) {
    return cp == U' ' || cp == U'\t' || cp == U'\u3000';
}

// The ranges also take in CJK punctuation and fullwidth forms, so the closing and opening checks
// must still veto breaks beside those.
bool isCjk(char32_t cp) {
    return (cp >= 0x2E80 && cp <= 0x9FFF) || (cp >= 0xAC00 && cp <= 0xD7AF) ||
           (cp >= 0xF900 && cp <= 0xFAFF) || (cp >= 0xFF00 && cp <= 0xFFEF) ||
           (cp >= 0x20000 && cp <= 0x3FFFF);
}

// Punctuation that never starts a line.
bool isClosing(char32_t cp) {
    static constexpr char32_t kClosing[] = {
        U',',      U'.',      U'!',      U'?',      U':',      U';',      U')',      U']',
        U'}',      U'%',      U'\u2026', U'\u2019', U'\u201D', U'\u3001', U'\u3002', U'\u3009',
        U'\u300B', U'\u300D', U'\u300F', U'\u3011', U'\uFF01', U'\uFF09', U'\uFF0C', U'\uFF0E',
        U'\uFF1A', U'\uFF1B', U'\uFF1F', U'\uFF3D', U'\uFF5D'};
    for (char32_t c : kClosing) {
        if (c == cp) {
            return true;
        }
    }
    return false;
}

// Punctuation that never ends a line.
bool isOpening(char32_t cp) {
    static constexpr char32_t kOpening[] = {U'(',      U'[',      U'{',      U'\u2018', U'\u201C',
                                            U'\u3008', U'\u300A', U'\u300C', U'\u300E', U'\u3010',
                                            U'\uFF08', U'\uFF3B', U'\uFF5B'};
    for (char32_t c : kOpening) {
        if (c == cp) {
            return true;
        }
    }
    return false;
}

// The order matters: testing `after` first keeps a run of spaces whole on the earlier line, and a
// space before then allows a break whatever follows, even closing punctuation.
bool mayBreakBetween(char32_t before, char32_t after) {
    if (isSpace(after)) {
        return false;
    }
    if (isSpace(before)) {
        return true;
    }
    return (isCjk(before) || isCjk(after)) && !isClosing(after) && !isOpening(before);
}

std::string withoutTrailingSpaces(const std::string& line) {
    std::size_t end = line.size();
    while (end > 0 && (line[end - 1] == ' ' || line[end - 1] == '\t')) {
        --end;
    }
    // U+3000 is E3 80 80.
    while (end >= 3 && line.compare(end - 3, 3, "\xe3\x80\x80") == 0) {
        end -= 3;
    }
    return end == line.size() ? line : line.substr(0, end);
}

// Greedy filling of the lines of one paragraph (no '\n' in it).
class LineFiller {
  public:
    LineFiller(float maxWidth, const TextWidthFunction& widthOf, std::vector<std::string>& lines)
        : maxWidth_(maxWidth), widthOf_(widthOf), lines_(lines) {}

    // With width 5 and one unit per character, "ab ", "cd ", "ef" give "ab cd" and "ef": the
    // second unit fits because its trailing space is not counted.
    void add(const std::string& unit) {
        if (!line_.empty()) {
            std::string longer = line_ + unit;
            if (fits(longer)) {
                line_ = std::move(longer);
                return;
            }
            lines_.push_back(withoutTrailingSpaces(line_));
            line_.clear();
        }
        if (fits(unit)) {
            line_ = unit;
            return;
        }
        // A word wider than a whole line: broken between its characters.
        for (const Character& c : charactersOf(unit)) {
            std::string piece = unit.substr(c.begin, c.end - c.begin);
            // An empty line takes any character, so one wider than the limit still gets placed.
            // Spaces stay on the current line, since trimming removes them from its width.
            if (!line_.empty() && !isSpace(c.codePoint) && !fits(line_ + piece)) {
                lines_.push_back(withoutTrailingSpaces(line_));
                line_.clear();
            }
            line_ += piece;
        }
    }
    // Call once after the last unit; until then the final line is held only in `line_`.
    void finish() { lines_.push_back(withoutTrailingSpaces(line_)); }

  private:
    bool fits(const std::string& line) const {
        return widthOf_(withoutTrailingSpaces(line)) <= maxWidth_;
    }

    float maxWidth_;
    // Held by reference, as is `lines_`, so both must outlive the filler.
    const TextWidthFunction& widthOf_;
    std::vector<std::string>& lines_;
    std::string line_;
};

void breakParagraph(const std::string& paragraph, float maxWidth, const TextWidthFunction& widthOf,
                    std::vector<std::string>& lines) {
    // A paragraph that already fits is kept unchanged, trailing spaces included; an empty one
    // still yields its line.
    if (maxWidth <= 0.0f || paragraph.empty() || widthOf(paragraph) <= maxWidth) {
        lines.push_back(paragraph);
        return;
    }
    const std::vector<Character> chars = charactersOf(paragraph);
    LineFiller filler(maxWidth, widthOf, lines);
    std::size_t unitBegin = 0;
    for (std::size_t i = 1; i < chars.size(); ++i) {
        if (mayBreakBetween(chars[i - 1].codePoint, chars[i].codePoint)) {
            filler.add(paragraph.substr(unitBegin, chars[i].begin - unitBegin));
            unitBegin = chars[i].begin;
        }
    }
    filler.add(paragraph.substr(unitBegin));
    filler.finish();
}

}  // namespace

std::vector<std::string> breakIntoLines(const std::string& text, float maxWidth,
                                        const TextWidthFunction& widthOf) {
    std::vector<std::string> lines;
    std::size_t begin = 0;
    while (true) {
        const std::size_t end = text.find('\n', begin);
        breakParagraph(
            text.substr(begin, end == std::string::npos ? std::string::npos : end - begin),
            maxWidth, widthOf, lines);
        if (end == std::string::npos) {
            return lines;
        }
        // After a final '\n' this equals the text's size, which gives one last empty line: "a\n"
        // becomes "a" and "".
        begin = end + 1;
    }
}

std::string wrapText(const std::string& text, float maxWidth, const TextWidthFunction& widthOf) {
    std::string out;
    for (const std::string& line : breakIntoLines(text, maxWidth, widthOf)) {
        out += line;
        out += '\n';
    }
    // Removes just the separator added after the last line, so a '\n' that ended the text
    // survives.
    if (!out.empty()) {
        out.pop_back();
    }
    return out;
}

}  // namespace engine
