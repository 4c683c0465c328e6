// libFuzzer target: the WebSocket door's frame reader on arbitrary bytes must
// never read out of bounds, must give the same result however the bytes are
// split, never hand on more payload than it was given, and read nothing
// after it has refused or closed.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "server/net/WebSocketFrames.h"

namespace {

using mivo::server::WebSocketReader;

struct Outcome {
    WebSocketReader::Status status = WebSocketReader::Status::Ok;
    std::vector<uint8_t> stream;
};

Outcome run(std::span<const uint8_t> bytes, std::size_t step, std::size_t limit) {
    WebSocketReader reader(limit);
    Outcome out;
    for (std::size_t at = 0; at < bytes.size() && out.status == WebSocketReader::Status::Ok;
         at += step) {
        out.status =
            reader.feed(bytes.subspan(at, std::min(step, bytes.size() - at)), out.stream).status;
    }
    if (out.status != WebSocketReader::Status::Ok) {
        const std::size_t before = out.stream.size();
        const uint8_t more[2] = {0x82, 0x80};
        if (reader.feed(std::span(more, 2), out.stream).status != WebSocketReader::Status::Closed ||
            out.stream.size() != before) {
            __builtin_trap();
        }
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 2) {
        return 0;
    }
    // The first byte picks the split, the second the frame limit.
    const std::size_t step = 1 + data[0] % 17;
    const std::size_t limit = 125 + static_cast<std::size_t>(data[1]) * 4;
    const std::span<const uint8_t> bytes(data + 2, size - 2);
    const Outcome whole = run(bytes, bytes.empty() ? 1 : bytes.size(), limit);
    const Outcome split = run(bytes, step, limit);
    if (whole.status != split.status || whole.stream != split.stream ||
        whole.stream.size() > bytes.size()) {
        __builtin_trap();
    }
    return 0;
}
