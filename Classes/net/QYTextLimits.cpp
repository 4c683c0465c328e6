#include "net/QYTextLimits.h"

namespace {

bool isContinuation(char byte) {
    return (static_cast<unsigned char>(byte) & 0xC0u) == 0x80u;
}

// A UTF-8 character is at most 4 bytes: further back than that the bytes are
// not UTF-8, and the cut falls at the limit itself.
constexpr std::size_t kMaxCharacterBytes = 4;

}  // namespace

std::string QYTextLimits::cutAtCharacter(const std::string& text, std::size_t maxBytes) {
    if (text.size() <= maxBytes) {
        return text;
    }
    std::size_t cut = maxBytes;
    for (std::size_t back = 0;
         back + 1 < kMaxCharacterBytes && cut > 0 && isContinuation(text[cut]); ++back) {
        --cut;
    }
    if (isContinuation(text[cut])) {
        cut = maxBytes;
    }
    // A new string: the read one may hold a megabyte of capacity.
    return text.substr(0, cut);
}
