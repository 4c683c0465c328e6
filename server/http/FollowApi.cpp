/*
 * Checks a signed follow request and turns the outcome into an HTTP status and a small JSON body.
 * handle parses both ids, recomputes the token from the parsed numbers with tokenFor and md5Hex,
 * and reaches recordFollow only once the token matches and the store can take the write.
 */
#include "server/http/FollowApi.h"

#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstdlib>

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include "server/core/Logger.h"
#include "server/game/Follows.h"
#include "server/store/Store.h"

namespace mivo::server {
namespace {

// Ten digits at most keep strtoll from overflowing; the range check then drops values such as
// 2147483648. On failure `uid` is left untouched.
bool parseUid(const std::string& text, int32_t& uid) {
    if (text.empty() || text.size() > 10) {
        return false;
    }
    for (char c : text) {
        if (!std::isdigit(static_cast<unsigned char>(c))) {
            return false;
        }
    }
    const long long value = std::strtoll(text.c_str(), nullptr, 10);
    if (value < 1 || value > 2147483647LL) {
        return false;
    }
    uid = static_cast<int32_t>(value);
    return true;
}

// `message` goes into the JSON unescaped and the body is cut at 127 characters, so pass short
// texts without quotes or backslashes.
FollowAnswer answer(int status, int code, const char* message) {
    char body[128];
    std::snprintf(body, sizeof body, "{\"code\":%d,\"msg\":\"%s\"}", code, message);
    return {status, body};
}

}  // namespace

// The high half of each byte comes first, so 0x3f becomes "3f". Returns an empty string if the
// digest fails.
std::string md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    if (EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr) != 1) {
        return {};
    }
    static const char* const kHex = "0123456789abcdef";
    std::string hex;
    for (unsigned int i = 0; i < length; ++i) {
        hex.push_back(kHex[digest[i] >> 4]);
        hex.push_back(kHex[digest[i] & 0x0f]);
    }
    return hex;
}

// The JSON must match the client's byte for byte: ids 7 and 9 give {"id":"7","user_by_id":"9"},
// appended to the prefix before hashing.
std::string FollowApi::tokenFor(const std::string& signingPrefix, int32_t id, int32_t userById) {
    char json[96];
    std::snprintf(json, sizeof json, "{\"id\":\"%d\",\"user_by_id\":\"%d\"}", id, userById);
    return md5Hex(signingPrefix + json);
}

FollowAnswer FollowApi::handle(const std::string& idText, const std::string& userByIdText,
                               const std::string& token, bool saveable) {
    int32_t id = 0;
    int32_t userById = 0;
    if (!parseUid(idText, id) || !parseUid(userByIdText, userById) || token.size() != 32) {
        log_.line("follow request refused: malformed parameters");
        return answer(400, 1, "bad request");
    }
    if (prefix_.empty()) {
        log_.line("follow request %d -> %d refused: no signing prefix is configured", id, userById);
        return answer(403, 2, "bad token");
    }
    std::string given = token;
    for (char& c : given) {
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    }
    const std::string expected = tokenFor(prefix_, id, userById);
    // The length test comes first because CRYPTO_memcmp reads the same count from both buffers; it
    // also refuses when md5Hex failed and returned nothing. The comparison's time does not depend
    // on where the bytes differ.
    if (expected.size() != given.size() ||
        CRYPTO_memcmp(expected.data(), given.data(), expected.size()) != 0) {
        log_.line("follow request %d -> %d refused: bad token", id, userById);
        return answer(403, 2, "bad token");
    }
    // Tested after the token, so an unsigned request gets 403 whatever state the database is in.
    if (!saveable) {
        log_.line("follow request %d -> %d not saved: the database cannot take it now", id,
                  userById);
        return answer(500, 5, "not saved");
    }
    switch (recordFollow(store_, log_, id, userById)) {
        case FollowResult::Recorded:
            return answer(200, 0, "ok");
        case FollowResult::Oneself:
            return answer(400, 3, "cannot follow oneself");
        case FollowResult::NoSuchUser:
            return answer(404, 4, "no such user");
        case FollowResult::SimulatedFollower:
            return answer(400, 6, "a simulated player cannot follow");
        case FollowResult::NotSaved:
            break;
    }
    return answer(500, 5, "not saved");
}

}  // namespace mivo::server
