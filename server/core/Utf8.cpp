/*
 * Decodes a text one code point at a time to tell whether all of it is well-formed UTF-8; an empty
 * text is.
 */
#include "server/core/Utf8.h"

#include <cstddef>
#include <cstdint>

namespace mivo::server {

bool isValidUtf8(std::string_view text) {
    std::size_t k = 0;
    while (k < text.size()) {
        const auto lead = static_cast<uint8_t>(text[k]);
        if (lead < 0x80) {
            ++k;
            continue;
        }
        std::size_t length = 0;
        uint32_t code = 0;
        // The smallest code that needs this length; anything below it is an overlong form.
        uint32_t lowest = 0;
        if ((lead & 0xe0) == 0xc0) {
            length = 2;
            code = lead & 0x1fU;
            lowest = 0x80;
        } else if ((lead & 0xf0) == 0xe0) {
            length = 3;
            code = lead & 0x0fU;
            lowest = 0x800;
        } else if ((lead & 0xf8) == 0xf0) {
            length = 4;
            code = lead & 0x07U;
            lowest = 0x10000;
        } else {
            return false;  // a continuation byte first, or 0xf8 and above
        }
        // Keeps the loop below from reading past the end when a sequence is cut off.
        if (text.size() - k < length) {
            return false;
        }
        for (std::size_t c = 1; c < length; ++c) {
            const auto next = static_cast<uint8_t>(text[k + c]);
            if ((next & 0xc0) != 0x80) {
                return false;
            }
            code = (code << 6) | (next & 0x3fU);
        }
        // The bytes c0 80 decode to 0, below 0x80, and ed a0 80 to the surrogate 0xd800; both are
        // refused.
        if (code < lowest || code > 0x10ffff || (code >= 0xd800 && code <= 0xdfff)) {
            return false;
        }
        k += length;
    }
    return true;
}

}  // namespace mivo::server
