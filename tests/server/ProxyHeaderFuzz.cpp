// libFuzzer target: the PROXY header decoder on arbitrary bytes must never
// read out of bounds, must ask for more only past what it was given, and
// must take no more than it was given when it finishes.
#include <cstddef>
#include <cstdint>
#include <span>

#include "server/wire/ProxyHeader.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::span<const uint8_t> bytes(data, size);
    const mivo::server::ProxyHeader header = mivo::server::parseProxyHeader(bytes);
    switch (header.status) {
        case mivo::server::ProxyStatus::Complete:
            if (header.size < mivo::server::kProxyFixedBytes || header.size > size) {
                __builtin_trap();
            }
            break;
        case mivo::server::ProxyStatus::NeedMore:
            if (header.size <= size) {
                __builtin_trap();
            }
            break;
        case mivo::server::ProxyStatus::Invalid:
            if (header.error.empty()) {
                __builtin_trap();
            }
            break;
    }
    return 0;
}
