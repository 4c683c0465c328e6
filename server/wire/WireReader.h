#pragma once
// Reads the protocol's primitives (little-endian 32-bit ints, raw bytes) from
// a byte span without copying. Not thread-safe; one reader per use.

#include <cstddef>
#include <cstdint>
#include <span>

namespace mivo::server {

class WireReader {
  public:
    explicit WireReader(std::span<const uint8_t> bytes) : bytes_(bytes) {}

    /// False (and nothing consumed) when fewer than 4 bytes remain.
    bool readInt(int32_t& value);
    /// False (and nothing consumed) when fewer than `count` bytes remain.
    bool readBytes(std::size_t count, std::span<const uint8_t>& out);

    std::size_t offset() const { return offset_; }

  private:
    std::span<const uint8_t> bytes_;
    std::size_t offset_ = 0;
};

}  // namespace mivo::server
