#pragma once
// HttpResponse: what a finished GET hands to its callback.

#include <cstdint>
#include <string>

namespace engine {

using HttpRequestId = std::uint64_t;
/// No request has this id; get() returns it when it refuses to start.
constexpr HttpRequestId kNoHttpRequest = 0;

struct HttpResponse {
    /// The URL that was requested (the callback may compare it with what it
    /// still wants).
    std::string url;
    /// True only for an answer with a status of 200 to 299 whose body was
    /// received completely and within the size limit.
    bool succeeded = false;
    /// The HTTP status; 0 when no answer came (no connection, time-out, TLS
    /// failure, unsupported URL).
    int statusCode = 0;
    /// The body (also for unsuccessful statuses); empty when it went over
    /// the size limit.
    std::string body;
    /// Empty when succeeded; otherwise one line for the log.
    std::string error;
};

}  // namespace engine
