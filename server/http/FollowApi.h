#pragma once
// The follow API: "/gameapi/gameAttentionUser?id=%d&user_by_id=%d&token=%s".
// The token is the MD5 (lower-case hex) of the signing prefix followed by
// {"id":"<id>","user_by_id":"<user_by_id>"}; a request whose token does not
// match changes nothing. Any thread (the HTTPS server's workers call it).

#include <cstdint>
#include <string>

namespace mivo::server {

class Logger;
class Store;

struct FollowAnswer {
    int status = 200;
    std::string body;  // JSON
};

class FollowApi {
  public:
    /// An empty `signingPrefix` refuses every token.
    FollowApi(Store& store, Logger& log, std::string signingPrefix)
        : store_(store), log_(log), prefix_(std::move(signingPrefix)) {}

    /// The three query parameters as received (missing ones empty).
    FollowAnswer handle(const std::string& id, const std::string& userById,
                        const std::string& token);

    /// The token a client signs the pair with.
    static std::string tokenFor(const std::string& signingPrefix, int32_t id, int32_t userById);

  private:
    Store& store_;
    Logger& log_;
    const std::string prefix_;
};

/// MD5 of `text` as 32 lower-case hexadecimal digits.
std::string md5Hex(const std::string& text);

}  // namespace mivo::server
