#pragma once
// What a screen writes in words: the strings of its shown labels, and
// whether a string holds Chinese (a text a player reading English would be
// left with). Header only.

#include <string>
#include <vector>

#include "engine/scene/Node.h"
#include "engine/ui/Text.h"

namespace mivo::test {

/// Whether `utf8` holds a CJK ideograph or CJK punctuation or a full-width
/// form (U+3000–U+9FFF, U+FF00–U+FFEF).
inline bool holdsChinese(const std::string& utf8) {
    for (std::size_t i = 0; i + 2 < utf8.size(); ++i) {
        const auto lead = static_cast<unsigned char>(utf8[i]);
        if ((lead & 0xF0) != 0xE0) {
            continue;
        }
        const char32_t cp = ((lead & 0x0Fu) << 12) |
                            ((static_cast<unsigned char>(utf8[i + 1]) & 0x3Fu) << 6) |
                            (static_cast<unsigned char>(utf8[i + 2]) & 0x3Fu);
        if ((cp >= 0x3000 && cp <= 0x9FFF) || (cp >= 0xFF00 && cp <= 0xFFEF)) {
            return true;
        }
        i += 2;
    }
    return false;
}

/// The non-empty strings of the visible labels at or under `root` (a
/// hidden node hides what hangs on it), depth first.
inline void collectShownTexts(engine::Node* root, std::vector<std::string>& out) {
    if (!root->isVisible()) {
        return;
    }
    if (auto* text = dynamic_cast<engine::Text*>(root); text != nullptr) {
        if (!text->getString().empty()) {
            out.push_back(text->getString());
        }
    }
    for (engine::Node* child : root->getChildren()) {
        collectShownTexts(child, out);
    }
}

inline std::vector<std::string> shownTexts(engine::Node* root) {
    std::vector<std::string> out;
    collectShownTexts(root, out);
    return out;
}

}  // namespace mivo::test
