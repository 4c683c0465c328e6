// libFuzzer target: the web side's request-head parser on arbitrary bytes
// must never read out of bounds, and must either accept a GET or name a
// refusal status.
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/http/WebRequest.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    const std::string head(reinterpret_cast<const char*>(data), size);
    mivo::server::WebRequest request;
    bool keepAlive = false;
    int status = 0;
    const bool ok = mivo::server::parseRequestHead(head, request, keepAlive, status);
    if (ok != (status == 200) ||
        (ok && (request.method != "GET" || request.path.empty() || request.path[0] != '/'))) {
        __builtin_trap();
    }
    return 0;
}
