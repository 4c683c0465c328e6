/*
 * Decides whether a WebSocket upgrade may pass, and works out which origin and client address a
 * request stands for. Forwarded headers count only when the peer's address is listed in
 * rules.forwardedFrom; otherwise the connection and the Host header give the answers. doorRefusal
 * checks the path first, then compares Origin with ownOrigin and the configured list, passing both
 * sides through normalised. Nothing is stored between calls.
 */
#include "server/http/DoorGate.h"

#include <algorithm>
#include <cctype>

#include "server/net/Asio.h"

namespace mivo::server {
namespace {

std::string lower(std::string text) {
    // The lambda takes unsigned char because std::tolower is undefined for negative values, which
    // a plain char may hold.
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
    return text;
}

/// An origin as compared: lower case, without a trailing '/'.
std::string normalised(std::string origin) {
    origin = lower(std::move(origin));
    while (!origin.empty() && origin.back() == '/') {
        origin.pop_back();
    }
    return origin;
}

bool trustedAddress(const DoorRules& rules, const std::string& address) {
    return std::find(rules.forwardedFrom.begin(), rules.forwardedFrom.end(), address) !=
           rules.forwardedFrom.end();
}

bool trusted(const DoorRules& rules, const WebPeer& peer) {
    return trustedAddress(rules, peer.address);
}

std::string trimmed(const std::string& text) {
    const auto start = text.find_first_not_of(" \t");
    const auto end = text.find_last_not_of(" \t");
    return start == std::string::npos ? std::string() : text.substr(start, end - start + 1);
}

/// The first value of a forwarded list ("a, b" from proxies in a row: the
/// first is what the client asked the outermost one).
std::string firstOf(const std::string& list) {
    // Without a comma, find gives npos and substr keeps the whole text.
    const std::string first = list.substr(0, list.find(','));
    const auto start = first.find_first_not_of(" \t");
    const auto end = first.find_last_not_of(" \t");
    return start == std::string::npos ? std::string() : first.substr(start, end - start + 1);
}

}  // namespace

std::string ownOrigin(const DoorRules& rules, const WebRequest& request, const WebPeer& peer) {
    std::string scheme = peer.tls ? "https" : "http";
    std::string host = request.header("host");
    if (trusted(rules, peer)) {
        const std::string proto = lower(firstOf(request.header("x-forwarded-proto")));
        const std::string forwardedHost = firstOf(request.header("x-forwarded-host"));
        // Any other forwarded scheme, or none, leaves the one taken from the port.
        if (proto == "http" || proto == "https") {
            scheme = proto;
        }
        if (!forwardedHost.empty()) {
            host = forwardedHost;
        }
    }
    if (host.empty()) {
        return {};
    }
    return normalised(scheme + "://" + host);
}

std::string clientAddress(const DoorRules& rules, const WebRequest& request, const WebPeer& peer) {
    if (!trusted(rules, peer)) {
        return peer.address;
    }
    const std::string list = request.header("x-forwarded-for");
    // Walks from the right, since each proxy appends the address it saw. With p and q listed as
    // proxies, peer p and the list "x, y, q", q is skipped and y returned; x is never read.
    std::size_t end = list.size();
    while (end > 0) {
        const std::size_t comma = list.rfind(',', end - 1);
        const std::size_t start = comma == std::string::npos ? 0 : comma + 1;
        const std::string entry = trimmed(list.substr(start, end - start));
        asio::error_code ec;
        const auto address = asio::ip::make_address(entry, ec);
        if (ec) {
            break;  // not an address: nothing to its left can be trusted either
        }
        // The comparison is on text, so the parsed address is written back in its standard
        // spelling first.
        if (!trustedAddress(rules, address.to_string())) {
            return address.to_string();
        }
        if (comma == std::string::npos) {
            break;
        }
        end = comma;
    }
    return peer.address;
}

int doorRefusal(const DoorRules& rules, const WebRequest& request, const WebPeer& peer) {
    if (!rules.open || request.path != "/") {
        return 404;
    }
    const auto sent = request.headers.find("origin");
    if (sent == request.headers.end()) {
        return 0;
    }
    const std::string origin = normalised(sent->second);
    // Without a host ownOrigin returns an empty string, so an Origin that is present but empty
    // must not count as equal to it.
    if (!origin.empty() && origin == ownOrigin(rules, request, peer)) {
        return 0;
    }
    for (const std::string& allowed : rules.origins) {
        if (origin == normalised(allowed)) {
            return 0;
        }
    }
    return 403;
}

}  // namespace mivo::server
