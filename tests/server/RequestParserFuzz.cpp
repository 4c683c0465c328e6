// libFuzzer target: the request decoder on arbitrary bytes must never read
// out of bounds, and must always either finish, wait or refuse.
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/wire/RequestParser.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    std::span<const uint8_t> bytes(data, size);
    while (!bytes.empty()) {
        const mivo::server::ParseResult result = mivo::server::parseRequest(bytes);
        if (result.status != mivo::server::ParseStatus::Complete) {
            break;
        }
        if (result.consumed == 0 || result.consumed > bytes.size()) {
            __builtin_trap();
        }
        bytes = bytes.subspan(result.consumed);
    }
    return 0;
}
