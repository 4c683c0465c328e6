#pragma once
// QYTextLimits: how much of a text from the server the game keeps for
// display. The connection reads a text whole (up to its own 1 MiB bound, so
// the stream stays in step); what a screen shows of a player is far
// shorter, and every copy of a name or a picture address lives on in
// records, labels and caches. So a name keeps at most 64 bytes and an
// address at most 1 024, cut where a UTF-8 character begins so that no
// character is left half.
//
// Any thread (pure functions).

#include <cstddef>
#include <string>

class QYTextLimits {
  public:
    static constexpr std::size_t kMaxNameBytes = 64;
    static constexpr std::size_t kMaxAddressBytes = 1024;

    QYTextLimits() = delete;

    /// `text` cut to at most `maxBytes` bytes, at the start of a UTF-8
    /// character (bytes that are not UTF-8 are cut anywhere).
    static std::string cutAtCharacter(const std::string& text, std::size_t maxBytes);
    static std::string name(const std::string& text) { return cutAtCharacter(text, kMaxNameBytes); }
    static std::string address(const std::string& text) {
        return cutAtCharacter(text, kMaxAddressBytes);
    }
};
