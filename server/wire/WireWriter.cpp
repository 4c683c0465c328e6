/*
 * Appends each value to one string and returns the writer, so chained calls set the wire order.
 */
#include "server/wire/WireWriter.h"

namespace mivo::server {

WireWriter& WireWriter::putInt(int32_t value) {
    const uint32_t raw = static_cast<uint32_t>(value);
    for (int shift = 0; shift < 32; shift += 8) {
        bytes_.push_back(static_cast<char>((raw >> shift) & 0xffu));
    }
    return *this;
}

WireWriter& WireWriter::putText(std::string_view text) {
    // "ab" goes out as 02 00 00 00 61 62.
    putInt(static_cast<int32_t>(text.size()));
    bytes_.append(text);
    return *this;
}

}  // namespace mivo::server
