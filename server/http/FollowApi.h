#pragma once
// The follow API: "/gameapi/gameAttentionUser?id=%d&user_by_id=%d&token=%s".
// The token is the MD5 (lower-case hex) of the signing prefix followed by
// {"id":"<id>","user_by_id":"<user_by_id>"}; a request whose token does not
// match changes nothing. Any thread (the web side's follow worker calls it).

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

    /// The three query parameters as received (missing ones empty). When
    /// `saveable` is false (the database does not answer, or too many
    /// follows wait for it) a valid request is answered "not saved" without
    /// asking the store; otherwise the store is used, which may take up to
    /// its statement time-out.
    FollowAnswer handle(const std::string& id, const std::string& userById,
                        const std::string& token, bool saveable = true);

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
