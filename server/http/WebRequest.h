#pragma once
// A request head as the web side's handlers see it, the answer they give,
// and the rules a head must keep before any handler sees it. Parsing is
// Boost.Beast's (RFC 9112's grammar); on top of it the server refuses what
// a request smuggler sends and Beast lets through: a folded header line, a
// bare CR or LF, any body (only bodiless GETs are served), an HTTP/1.1
// request without exactly one Host.

#include <cstdint>
#include <map>
#include <string>
#include <utility>
#include <vector>

namespace mivo::server {

struct WebRequest {
    std::string method;
    std::string path;                          // the target before '?', as sent
    std::map<std::string, std::string> query;  // decoded names and values
    /// Lower-case names, values trimmed but as sent; the first of repeated
    /// names counts.
    std::map<std::string, std::string> headers;
    int version = 11;  // 10 or 11
    std::string header(const std::string& lowerName) const;
    std::string parameter(const std::string& name) const;
};

struct WebResponse {
    int status = 200;
    std::string contentType = "text/plain";
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers;
    /// Non-empty: the body is this file's first `fileBytes` bytes, streamed
    /// from disk (`body` is unused).
    std::string file;
    uint64_t fileBytes = 0;
};

/// Parse a request head (request line and header lines, ending with an empty
/// line). False with `status` set (400, 405, 413, 505) when it cannot be
/// served; `keepAlive` tells whether the client wants the connection kept.
bool parseRequestHead(const std::string& head, WebRequest& request, bool& keepAlive, int& status);

/// Checks a GET that asks for a WebSocket (RFC 6455 §4.2.1). Returns 0 when
/// it is not an upgrade request at all, 101 when it is a valid one, or
/// 400 / 426 when it is broken.
int webSocketHandshake(const WebRequest& request);

/// The reason phrase of a status the web side answers with.
const char* reasonPhrase(int status);

/// A comma-separated header list holds `token` (case-insensitive).
bool headerListHas(const std::string& list, const std::string& token);

}  // namespace mivo::server
