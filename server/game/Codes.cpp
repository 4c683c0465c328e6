/*
 * Makes random codes from a fixed alphabet and brings typed ones to the same form, so that the two
 * compare as plain strings.
 */
#include "server/game/Codes.h"

#include <sodium.h>

#include "server/game/DeviceKeys.h"

namespace mivo::server {

std::string newCode() {
    std::string code;
    // Without libsodium the code stays empty, so callers must check for that before using it.
    if (!deviceKeysReady()) {
        return code;
    }
    static_assert(kCodeAlphabet.size() == 32);
    for (std::size_t i = 0; i < kCodeLength; ++i) {
        code.push_back(kCodeAlphabet[randombytes_uniform(kCodeAlphabet.size())]);
    }
    return code;
}

std::string normalizedCode(std::string_view typed) {
    std::string code;
    for (char c : typed) {
        if (c == ' ' || c == '-') {
            continue;
        }
        if (c >= 'a' && c <= 'z') {
            c = static_cast<char>(c - 'a' + 'A');
        }
        // A ninth letter is refused, not cut off: "abcd-efgh" gives ABCDEFGH, "abcd-efghj" gives
        // nothing.
        if (kCodeAlphabet.find(c) == std::string_view::npos || code.size() == kCodeLength) {
            return {};
        }
        code.push_back(c);
    }
    return code.size() == kCodeLength ? code : std::string();
}

}  // namespace mivo::server
