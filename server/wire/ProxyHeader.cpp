/*
 * Decodes a PROXY protocol v2 header from the bytes received so far, without consuming them or
 * keeping state. The signature is checked first, then the fixed part, then the presence of the
 * whole announced length, and only then the addresses. After NeedMore the caller calls again from
 * the same first byte once `size` bytes are there.
 */
#include "server/wire/ProxyHeader.h"

#include <algorithm>
#include <array>
#include <cstdio>

#include <arpa/inet.h>

namespace mivo::server {
namespace {

// Twelve bytes, so the version and command follow at index 12.
constexpr std::array<uint8_t, 12> kSignature = {0x0D, 0x0A, 0x0D, 0x0A, 0x00, 0x0D,
                                                0x0A, 0x51, 0x55, 0x49, 0x54, 0x0A};

enum : uint8_t { kLocal = 0x0, kProxy = 0x1 };
enum : uint8_t { kUnspec = 0x0, kInet = 0x1, kInet6 = 0x2, kUnix = 0x3 };

// Address block sizes: source and destination addresses, then both ports
// (none for UNIX sockets, whose paths are 108 bytes each).
constexpr std::size_t kInetBlock = 4 + 4 + 2 + 2;
// 36 bytes, which makes the smallest complete IPv6 header 16 + 36 = 52.
constexpr std::size_t kInet6Block = 16 + 16 + 2 + 2;
constexpr std::size_t kUnixBlock = 108 + 108;

// `size` stays 0 and `address` empty.
ProxyHeader invalid(std::string error) {
    ProxyHeader header;
    header.status = ProxyStatus::Invalid;
    header.error = std::move(error);
    return header;
}

// `raw` is in network byte order, as inet_ntop expects; the buffer fits either family's longest
// text with its terminator.
std::string textOf(int family, const uint8_t* raw) {
    char text[INET6_ADDRSTRLEN] = {};
    if (inet_ntop(family, raw, text, sizeof text) == nullptr) {
        return {};
    }
    return text;
}

}  // namespace

ProxyHeader parseProxyHeader(std::span<const uint8_t> bytes) {
    // Compares only what has arrived, so a wrong start is refused at its first differing byte; a
    // matching prefix, or no bytes at all, goes on to NeedMore.
    const std::size_t known = std::min(bytes.size(), kSignature.size());
    if (!std::equal(bytes.begin(), bytes.begin() + static_cast<std::ptrdiff_t>(known),
                    kSignature.begin())) {
        return invalid("no PROXY protocol v2 signature");
    }
    if (bytes.size() < kProxyFixedBytes) {
        ProxyHeader header;
        header.size = kProxyFixedBytes;
        return header;
    }
    const uint8_t version = bytes[12] >> 4;
    const uint8_t command = bytes[12] & 0x0F;
    const uint8_t family = bytes[13] >> 4;
    // Big-endian: 0x01, 0x02 give 256 + 2 = 258. It counts the bytes after the fixed part.
    const std::size_t length = (static_cast<std::size_t>(bytes[14]) << 8) | bytes[15];
    if (version != 2) {
        return invalid("PROXY protocol version " + std::to_string(version) + ", not 2");
    }
    if (command != kLocal && command != kProxy) {
        return invalid("unknown PROXY command " + std::to_string(command));
    }
    // At most 16 + 65535, so the announced length bounds what a caller has to buffer.
    const std::size_t total = kProxyFixedBytes + length;
    if (bytes.size() < total) {
        ProxyHeader header;
        header.size = total;
        return header;
    }
    ProxyHeader header;
    header.status = ProxyStatus::Complete;
    // Covers the whole announced length, including anything after the addresses, so the client's
    // own bytes start at `size`.
    header.size = total;
    // Decided before the family is looked at, so LOCAL completes with any family value.
    if (command == kLocal) {
        return header;  // the balancer speaking for itself: the socket's address
    }
    // `length` bytes are present from here, but the sender chose that number, so each case checks
    // it against its own block before reading. The source address comes first.
    const uint8_t* block = bytes.data() + kProxyFixedBytes;
    switch (family) {
        case kUnspec:
            return header;
        case kInet:
            if (length < kInetBlock) {
                return invalid("PROXY header too short for IPv4 addresses");
            }
            header.address = textOf(AF_INET, block);
            return header;
        case kInet6:
            if (length < kInet6Block) {
                return invalid("PROXY header too short for IPv6 addresses");
            }
            header.address = textOf(AF_INET6, block);
            return header;
        case kUnix:
            if (length < kUnixBlock) {
                return invalid("PROXY header too short for UNIX addresses");
            }
            header.address = "unix";
            return header;
        default:
            return invalid("unknown PROXY address family " + std::to_string(family));
    }
}

}  // namespace mivo::server
