#pragma once
// WireBytes: the protocol's pieces as bytes, for benchmarks that play the
// server: a little-endian 32-bit int, and a text as its length then bytes.

#include <cstdint>
#include <string>

namespace mivo::bench {

inline std::string I(int v) {
    std::string out(4, '\0');
    auto u = static_cast<std::uint32_t>(v);
    for (int i = 0; i < 4; ++i) {
        out[static_cast<std::size_t>(i)] = static_cast<char>((u >> (8 * i)) & 0xFF);
    }
    return out;
}

inline std::string T(const std::string& s) {
    return I(static_cast<int>(s.size())) + s;
}

}  // namespace mivo::bench
