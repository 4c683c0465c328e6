#pragma once
// WireBytes: the game protocol's pieces as bytes, the one encoder of the
// tests, benchmarks and test tools: an int is 32 bits little-endian, a text
// its byte length (an int) then its bytes, a request its tag as a text then
// each int. Written from the protocol's description, independently of the
// game client's writer and the server's, so that a test comparing either
// side's bytes with these checks that side against the protocol, not
// against itself. Header only; any thread.

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <string>
#include <string_view>

namespace mivo::test {

inline std::string encodeInt(std::int32_t value) {
    const auto raw = static_cast<std::uint32_t>(value);
    std::string bytes(4, '\0');
    for (std::size_t k = 0; k < 4; ++k) {
        bytes[k] = static_cast<char>((raw >> (8 * k)) & 0xFF);
    }
    return bytes;
}

inline std::string encodeText(std::string_view text) {
    return encodeInt(static_cast<std::int32_t>(text.size())) + std::string(text);
}

inline std::string encodeRequest(std::string_view tag,
                                 std::initializer_list<std::int32_t> ints = {}) {
    std::string bytes = encodeText(tag);
    for (std::int32_t value : ints) {
        bytes += encodeInt(value);
    }
    return bytes;
}

/// Short names for scripts of bytes: T("<#QUERY_ONLINE#>") + I(42).
inline std::string I(std::int32_t value) {
    return encodeInt(value);
}
inline std::string T(std::string_view text) {
    return encodeText(text);
}

}  // namespace mivo::test
