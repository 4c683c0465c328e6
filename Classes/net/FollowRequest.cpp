/*
 * Signs the two ids with an MD5 token over the settings' prefix and a small JSON text, then builds
 * the URL and a copy fit for the log.
 */
#include "net/FollowRequest.h"

#include <cstdio>

#include "net/QYMD5Encode.h"
#include "net/ServerSettings.h"

std::optional<FollowRequest> FollowRequest::make(const ServerSettings& settings, int loginUid,
                                                 int uid) {
    if (settings.followSigningPrefix.empty()) {
        return std::nullopt;
    }
    char text[96];
    std::snprintf(text, sizeof text, "{\"id\":\"%d\",\"user_by_id\":\"%d\"}", loginUid, uid);
    // The hash covers the JSON form, not the query string, so both must carry the same ids.
    const std::string token = QYMD5Encode::MD5Encode(settings.followSigningPrefix + text);
    char path[160];
    std::snprintf(path, sizeof path, "/gameapi/gameAttentionUser?id=%d&user_by_id=%d&token=%s",
                  loginUid, uid, token.c_str());
    FollowRequest request;
    request.url = settings.followBaseUrl + path;
    request.loggableUrl = redactToken(request.url, token);
    return request;
}

std::string FollowRequest::redactToken(const std::string& url, const std::string& token) {
    if (token.empty()) {
        return url;
    }
    std::string shown = url;
    for (std::size_t at = shown.find(token); at != std::string::npos; at = shown.find(token, at)) {
        shown.replace(at, token.size(), "<redacted>");
        // Skips the 10 characters of "<redacted>"; otherwise a token such as "red" would be found
        // inside its own replacement endlessly.
        at += 10;
    }
    return shown;
}
