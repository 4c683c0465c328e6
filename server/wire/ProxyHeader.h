#pragma once
// The PROXY protocol's binary header (version 2, what HAProxy sends with
// `send-proxy-v2`): a layer-4 balancer puts it before the client's own bytes
// so the server learns who the client is. Pure function of its input.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>

namespace mivo::server {

enum class ProxyStatus {
    Complete,  // the header is whole: `size` bytes, `address` the client's
    NeedMore,  // `size` bytes are needed to know more
    Invalid,   // not a version 2 header; `error` says why
};

struct ProxyHeader {
    ProxyStatus status = ProxyStatus::NeedMore;
    std::size_t size = 0;
    /// The client's address in the usual text form; empty for the LOCAL
    /// command (the balancer's own health check) and for an unspecified
    /// family, where the socket's own address stands.
    std::string address;
    std::string error;
};

/// The fixed part: signature, version and command, family, length.
inline constexpr std::size_t kProxyFixedBytes = 16;

/// Decode the header at the start of `bytes`.
ProxyHeader parseProxyHeader(std::span<const uint8_t> bytes);

}  // namespace mivo::server
