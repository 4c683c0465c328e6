#pragma once
// SettingsFileFormat: the text form of the key-value store's file.
//
//   MIVO-SETTINGS 1
//   b QYMusicUtil_KEY_ISALLSOUND 1
//   s server.host 127.0.0.1
//   i some.count -42
//   d some.ratio 0.25
//   end 4 8ec57a81
//
// - The first line is exactly "MIVO-SETTINGS 1".
// - One line per entry: a type letter (b bool "0"/"1", i 64-bit decimal
//   integer, d decimal floating point, s string), one space, the key, one
//   space, the value. Entries are sorted by key; a key appears once.
// - Keys and string values are escaped: bytes 0x21 to 0x7E stand for
//   themselves except '%'; every other byte (space, '%', control bytes,
//   UTF-8 bytes of non-ASCII text) is written as '%' and two upper-case hex
//   digits. So a line never holds a space inside a key or value. Keys are
//   never empty; a string value may be.
// - The last line is "end", the number of entries, and the CRC-32 (IEEE,
//   as zlib computes it) of every byte before "end", as eight lower-case
//   hex digits; then one newline and the end of the file.
// Every line ends with one '\n'. Anything else — a missing or short last
// line, a wrong count or checksum, an unknown type, a bad number, bytes
// after the last line — makes the whole file unreadable. Because the last
// line must be complete, a file cut short at any byte is always detected.
//
// Pure functions, any thread.

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace engine {

using SettingValue = std::variant<bool, std::int64_t, double, std::string>;
using SettingMap = std::map<std::string, SettingValue>;

namespace settings_file {

/// The file's text for `values`.
std::string serialize(const SettingMap& values);

struct ParseResult {
    bool ok = false;
    SettingMap values;  // empty unless ok
    /// When not ok: what is wrong, with the line number, for the log.
    std::string error;
};
ParseResult parse(std::string_view text);

/// CRC-32 (IEEE 802.3, reflected, as zlib's crc32()).
std::uint32_t crc32(std::string_view bytes);

std::string escape(std::string_view raw);
/// False when `text` holds a byte that must have been escaped, or a bad
/// escape.
bool unescape(std::string_view text, std::string& out);

}  // namespace settings_file
}  // namespace engine
