// libFuzzer target: what the web side decides about a WebSocket upgrade from
// arbitrary bytes (the frames themselves are Boost.Beast's): a head is read,
// checked as an upgrade and put to the door's rules, which must never read
// out of bounds, must answer only 0, 403 or 404, must keep a closed door
// shut, must let a page's Origin through only when it is the page's own or a
// named one, and must never take a trusted proxy's address as a client's.
#include <algorithm>
#include <cctype>
#include <cstddef>
#include <cstdint>
#include <string>

#include "server/http/DoorGate.h"
#include "server/http/WebRequest.h"

namespace {

std::string lower(std::string text) {
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    while (!text.empty() && text.back() == '/') {
        text.pop_back();
    }
    return text;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, std::size_t size) {
    if (size < 1) {
        return 0;
    }
    using namespace mivo::server;
    const std::string head(reinterpret_cast<const char*>(data + 1), size - 1);
    WebRequest request;
    bool keepAlive = false;
    int status = 0;
    if (!parseRequestHead(head, request, keepAlive, status)) {
        return 0;
    }
    const int handshake = webSocketHandshake(request);
    if (handshake != 0 && handshake != 101 && handshake != 400 && handshake != 426) {
        __builtin_trap();
    }
    // The first byte picks the peer: TLS or not, a trusted proxy or not.
    const WebPeer peer{(data[0] & 1) != 0, (data[0] & 2) != 0 ? "127.0.0.9" : "127.0.0.1"};
    const DoorRules rules{true, {"https://games.example"}, {"127.0.0.9"}};
    const int refusal = doorRefusal(rules, request, peer);
    if (refusal != 0 && refusal != 403 && refusal != 404) {
        __builtin_trap();
    }
    if (doorRefusal(DoorRules{}, request, peer) != 404) {
        __builtin_trap();
    }
    const std::string client = clientAddress(rules, request, peer);
    if (client != peer.address && (client == "127.0.0.9" || client.empty())) {
        __builtin_trap();  // a forwarded address is never a trusted proxy's
    }
    const auto origin = request.headers.find("origin");
    if (refusal == 0 && origin != request.headers.end()) {
        const std::string sent = lower(origin->second);
        if (sent != ownOrigin(rules, request, peer) && sent != "https://games.example") {
            __builtin_trap();
        }
    }
    return 0;
}
