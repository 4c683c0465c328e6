/*
 * Turns a map of settings into checksummed text and back. serialize writes the first line, the
 * entries and then a last line computed from the text before it. parse walks the same lines into a
 * map of its own and hands that over only once checksum, count and end of text all agree, so a
 * caller never gets half a file. valueText and parseValue mirror each other, as do escape and
 * unescape, and have to change together.
 */
#include "engine/store/SettingsFileFormat.h"

#include <array>
#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>

namespace engine::settings_file {
namespace {

constexpr std::string_view kHeader = "MIVO-SETTINGS 1\n";

// Entry n is what byte n leaves after eight shift steps with the reflected polynomial. For n = 128
// seven plain shifts bring the bit down to 1, and the eighth gives 0 xor 0xEDB88320. The static is
// built on the first call, and the language makes that initialisation thread-safe.
const std::array<std::uint32_t, 256>& crcTable() {
    static const std::array<std::uint32_t, 256> table = [] {
        std::array<std::uint32_t, 256> t{};
        for (std::uint32_t n = 0; n < 256; ++n) {
            std::uint32_t c = n;
            for (int k = 0; k < 8; ++k) {
                c = (c & 1u) != 0 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[n] = c;
        }
        return t;
    }();
    return table;
}

bool isPlain(unsigned char c) {
    return c >= 0x21 && c <= 0x7E && c != '%';
}

int hexValue(char c) {
    if (c >= '0' && c <= '9') {
        return c - '0';
    }
    if (c >= 'A' && c <= 'F') {
        return c - 'A' + 10;
    }
    return -1;  // lower-case hex is not what we write, so not accepted
}

// Seventeen significant digits tell any two doubles apart, so 0.1 is written as
// 0.10000000000000001 and reads back as the same number.
std::string formatDouble(double value) {
    char buffer[40];
    std::snprintf(buffer, sizeof buffer, "%.17g", value);
    return buffer;
}

bool parseInt(std::string_view text, std::int64_t& out) {
    if (text.empty() || text.front() == '+') {
        return false;
    }
    // from_chars skips no spaces and reports a number outside 64 bits; the end check refuses
    // leftovers, as in "12x".
    auto [end, ec] = std::from_chars(text.data(), text.data() + text.size(), out);
    return ec == std::errc() && end == text.data() + text.size();
}

bool parseDouble(std::string_view text, double& out) {
    // strtod needs a terminated string and accepts leading spaces; the
    // escaping rules already keep spaces out of a value.
    if (text.empty() || text.size() > 64) {
        return false;
    }
    std::string copy(text);
    char* end = nullptr;
    // strtod sets errno on a range error but never clears it, so an old ERANGE would make a good
    // number fail.
    errno = 0;
    out = std::strtod(copy.c_str(), &end);
    return end == copy.c_str() + copy.size() && errno != ERANGE;
}

std::string valueText(const SettingValue& value, char& type) {
    // The cases follow the order of the types in SettingValue; if that order changes, std::get
    // throws here.
    switch (value.index()) {
        case 0:
            type = 'b';
            return std::get<bool>(value) ? "1" : "0";
        case 1:
            type = 'i';
            return std::to_string(std::get<std::int64_t>(value));
        case 2:
            type = 'd';
            return formatDouble(std::get<double>(value));
        default:
            type = 's';
            return escape(std::get<std::string>(value));
    }
}

bool parseValue(char type, std::string_view text, SettingValue& out) {
    switch (type) {
        case 'b':
            if (text == "0" || text == "1") {
                out = text == "1";
                return true;
            }
            return false;
        case 'i': {
            std::int64_t v = 0;
            if (!parseInt(text, v)) {
                return false;
            }
            out = v;
            return true;
        }
        case 'd': {
            double v = 0;
            if (!parseDouble(text, v)) {
                return false;
            }
            out = v;
            return true;
        }
        case 's': {
            std::string v;
            if (!unescape(text, v)) {
                return false;
            }
            out = std::move(v);
            return true;
        }
        default:
            return false;
    }
}

ParseResult failure(std::size_t line, const std::string& what) {
    ParseResult r;
    r.error = "line " + std::to_string(line) + ": " + what;
    return r;
}

}  // namespace

// Starts from all ones and inverts at the end, so empty input gives 0 and "123456789" gives
// 0xCBF43926. Each step uses the low byte to pick a table entry and shifts the other three down.
std::uint32_t crc32(std::string_view bytes) {
    const auto& table = crcTable();
    std::uint32_t c = 0xFFFFFFFFu;
    for (unsigned char b : bytes) {
        c = table[(c ^ b) & 0xFFu] ^ (c >> 8);
    }
    return c ^ 0xFFFFFFFFu;
}

// "a b%" becomes "a%20b%25": the space is 0x20, so its high half picks '2' and its low half '0'.
// The unsigned type keeps bytes above 0x7F from giving a negative index.
std::string escape(std::string_view raw) {
    static const char* kHex = "0123456789ABCDEF";
    std::string out;
    out.reserve(raw.size());
    for (unsigned char c : raw) {
        if (isPlain(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            out.push_back('%');
            out.push_back(kHex[c >> 4]);
            out.push_back(kHex[c & 0xF]);
        }
    }
    return out;
}

bool unescape(std::string_view text, std::string& out) {
    out.clear();
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        unsigned char c = static_cast<unsigned char>(text[i]);
        if (c == '%') {
            // Both digits must be there: in "a%4" the '%' is at 1, and 1 + 2 reaches the size 3,
            // so it is refused.
            if (i + 2 >= text.size()) {
                return false;
            }
            int hi = hexValue(text[i + 1]);
            int lo = hexValue(text[i + 2]);
            if (hi < 0 || lo < 0) {
                return false;
            }
            out.push_back(static_cast<char>(hi * 16 + lo));
            i += 2;
        } else if (isPlain(c)) {
            out.push_back(static_cast<char>(c));
        } else {
            return false;
        }
    }
    return true;
}

std::string serialize(const SettingMap& values) {
    std::string body(kHeader);
    for (const auto& [key, value] : values) {
        char type = 's';
        std::string text = valueText(value, type);
        body.push_back(type);
        body.push_back(' ');
        body += escape(key);
        body.push_back(' ');
        body += text;
        body.push_back('\n');
    }
    char trailer[48];
    // The checksum is taken while body still ends at the last entry. An empty map gets this line
    // too, with a count of 0.
    std::snprintf(trailer, sizeof trailer, "end %zu %08x\n", values.size(),
                  static_cast<unsigned>(crc32(body)));
    return body + trailer;
}

ParseResult parse(std::string_view text) {
    if (text.substr(0, kHeader.size()) != kHeader) {
        return failure(1, "not a settings file (bad first line)");
    }
    SettingMap values;
    std::size_t pos = kHeader.size();
    std::size_t lineNo = 1;
    while (true) {
        ++lineNo;
        std::size_t eol = text.find('\n', pos);
        if (eol == std::string_view::npos) {
            return failure(lineNo, "cut short (no complete last line)");
        }
        std::string_view line = text.substr(pos, eol - pos);
        // pos moves on to the next line, but the checksum covers the text only up to where this
        // line begins.
        std::size_t lineStart = pos;
        pos = eol + 1;
        // No entry can be mistaken for this line, since an entry has a space as its second byte.
        if (line.substr(0, 4) == "end ") {
            std::string_view rest = line.substr(4);
            std::size_t space = rest.find(' ');
            std::int64_t count = -1;
            if (space == std::string_view::npos || !parseInt(rest.substr(0, space), count)) {
                return failure(lineNo, "bad last line");
            }
            std::string_view crcText = rest.substr(space + 1);
            if (crcText.size() != 8) {
                return failure(lineNo, "bad checksum field");
            }
            char expected[16];
            std::snprintf(expected, sizeof expected, "%08x",
                          static_cast<unsigned>(crc32(text.substr(0, lineStart))));
            if (crcText != std::string_view(expected, 8)) {
                return failure(lineNo, "checksum mismatch");
            }
            if (count != static_cast<std::int64_t>(values.size())) {
                return failure(lineNo, "entry count mismatch");
            }
            if (pos != text.size()) {
                return failure(lineNo + 1, "data after the last line");
            }
            ParseResult ok;
            ok.ok = true;
            ok.values = std::move(values);
            return ok;
        }
        if (line.size() < 3 || line[1] != ' ') {
            return failure(lineNo, "bad entry");
        }
        std::string_view afterType = line.substr(2);
        // In "i some.count -42" afterType is "some.count -42" and the space is at 10, with the key
        // before it and "-42" after it. A space at 0 would mean an empty key.
        std::size_t space = afterType.find(' ');
        if (space == std::string_view::npos || space == 0) {
            return failure(lineNo, "bad entry");
        }
        std::string key;
        if (!unescape(afterType.substr(0, space), key)) {
            return failure(lineNo, "bad key");
        }
        SettingValue value;
        if (!parseValue(line[0], afterType.substr(space + 1), value)) {
            return failure(lineNo, "bad value for key \"" + key + "\"");
        }
        if (!values.emplace(std::move(key), std::move(value)).second) {
            return failure(lineNo, "key given twice");
        }
    }
}

}  // namespace engine::settings_file
