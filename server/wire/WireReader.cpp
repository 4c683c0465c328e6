/*
 * Walks a borrowed span with one offset; each read checks the bytes left first and moves the
 * offset only on success, so a failed read changes nothing.
 */
#include "server/wire/WireReader.h"

namespace mivo::server {

bool WireReader::readInt(int32_t& value) {
    if (bytes_.size() - offset_ < 4) {
        return false;
    }
    // Assembled byte by byte: the wire is little-endian whatever the host is.
    const uint32_t raw = static_cast<uint32_t>(bytes_[offset_]) |
                         static_cast<uint32_t>(bytes_[offset_ + 1]) << 8 |
                         static_cast<uint32_t>(bytes_[offset_ + 2]) << 16 |
                         static_cast<uint32_t>(bytes_[offset_ + 3]) << 24;
    value = static_cast<int32_t>(raw);
    offset_ += 4;
    return true;
}

bool WireReader::readBytes(std::size_t count, std::span<const uint8_t>& out) {
    // offset_ stays within the size, so the subtraction cannot wrap, whereas offset_ + count could
    // for a huge count.
    if (bytes_.size() - offset_ < count) {
        return false;
    }
    out = bytes_.subspan(offset_, count);
    offset_ += count;
    return true;
}

}  // namespace mivo::server
