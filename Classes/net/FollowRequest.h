#pragma once
// FollowRequest: the follow API's signed request for one player following
// another.
//
// Threads: any (pure functions).

#include <optional>
#include <string>

struct ServerSettings;

struct FollowRequest {
    std::string url;
    /// The same with the token replaced: the token would let anyone who reads
    /// the log replay the request.
    std::string loggableUrl;

    /// `loginUid` follows `uid`; std::nullopt when the settings hold no
    /// signing prefix (an unsigned request would be refused anyway).
    static std::optional<FollowRequest> make(const ServerSettings& settings, int loginUid, int uid);
    /// `url` with every occurrence of `token` replaced by "<redacted>".
    static std::string redactToken(const std::string& url, const std::string& token);
};
