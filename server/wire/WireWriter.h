#pragma once
// Builds outgoing messages from the protocol's primitives. Not thread-safe;
// one writer per message.

#include <cstdint>
#include <string>
#include <string_view>

namespace mivo::server {

class WireWriter {
  public:
    /// 4 bytes, two's complement, least significant byte first.
    WireWriter& putInt(int32_t value);
    /// The byte length as an int, then the bytes. An empty text goes out as
    /// the length 0, which the client reads as an empty text.
    WireWriter& putText(std::string_view text);

    const std::string& bytes() const { return bytes_; }
    std::string take() { return std::move(bytes_); }

  private:
    std::string bytes_;
};

}  // namespace mivo::server
