#pragma once
// Decodes client requests from the bytes received so far on one connection.
// Pure function of its input, so any thread may call it; the server calls it
// on its network thread.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

#include "server/wire/Request.h"

namespace mivo::server {

enum class ParseStatus {
    Complete,  // one request decoded, `consumed` bytes used
    NeedMore,  // the bytes end inside a request; wait for more
    Invalid,   // the stream can never be in step again; `error` says why
};

struct ParseResult {
    ParseStatus status = ParseStatus::NeedMore;
    Request request;
    std::size_t consumed = 0;
    std::string error;
};

/// The longest tag a client may send. The longest real tag is 22 bytes; the
/// bound only has to stop a garbled length from making us buffer megabytes.
inline constexpr int32_t kMaxTagLength = 64;

/// Decode the first request in `bytes`. A negative or over-long tag length,
/// a byte field longer than its bound, or an unknown tag is Invalid: the wire carries no message length, so there is
/// no way to skip a message whose fields we do not know.
ParseResult parseRequest(std::span<const uint8_t> bytes);

/// A tag made printable for a log line (control bytes as \xNN, cut at 64).
std::string printableTag(std::span<const uint8_t> bytes);

}  // namespace mivo::server
