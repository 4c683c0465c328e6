/*
 * Turns a fight into a text of 11 lines, each ended by a line feed, and back. fromText splits the
 * text first, then checks the header, the numbers and the lengths, and stops at the first failure
 * with the reason in error, so a note is returned complete or not at all. addPlayer and readPlayer
 * share the order of a player's four lines and must change together.
 */
#include "match/FightRejoin.h"

#include <charconv>
#include <vector>

#include "net/QYTextLimits.h"

namespace {

constexpr std::string_view kHeader = "MIVO-FIGHT 1";
// The header, the room, the difficulty and four fields per player.
constexpr std::size_t kLines = 11;
// Board difficulties are icon counts.
constexpr int kMaxDifficulty = 10;

void addPlayer(std::string& out, const FightRejoin::Player& player) {
    out += std::to_string(player.uid) + '\n' + player.name + '\n' + player.headUrl + '\n' +
           std::to_string(player.level) + '\n';
}

// from_chars refuses empty text, a leading plus or space and a value too large for int; the test
// against end also refuses trailing characters, as in "12a".
bool number(std::string_view text, int least, int& out) {
    const char* end = text.data() + text.size();
    const auto parsed = std::from_chars(text.data(), end, out);
    return parsed.ec == std::errc() && parsed.ptr == end && out >= least;
}

bool positive(std::string_view text, int& out) {
    return number(text, 1, out);
}

// The caller makes sure that four lines exist from at on: fromText calls this with 3 and 7, and 7
// + 3 = 10 is the last index of 11 lines.
bool readPlayer(const std::vector<std::string_view>& lines, std::size_t at,
                FightRejoin::Player& player, std::string& error) {
    player.name = std::string(lines[at + 1]);
    player.headUrl = std::string(lines[at + 2]);
    if (!positive(lines[at], player.uid) || !number(lines[at + 3], 0, player.level)) {
        error = "a uid or a level is out of range";
        return false;
    }
    if (player.name.size() > QYTextLimits::kMaxNameBytes ||
        player.headUrl.size() > QYTextLimits::kMaxAddressBytes) {
        error = "a name or an address is longer than the game keeps";
        return false;
    }
    return true;
}

}  // namespace

std::string FightRejoin::toText() const {
    for (const Player* player : {&me, &friendPlayer}) {
        // A break inside a field would shift the lines after it, and fromText finds the fields by
        // line number.
        if ((player->name + player->headUrl).find_first_of("\r\n") != std::string::npos) {
            return {};
        }
    }
    std::string out(kHeader);
    out += '\n' + std::to_string(roomId) + '\n' + std::to_string(difficulty) + '\n';
    addPlayer(out, me);
    addPlayer(out, friendPlayer);
    return out;
}

std::optional<FightRejoin> FightRejoin::fromText(std::string_view text, std::string& error) {
    std::vector<std::string_view> lines;
    // The bound lets one line too many in, so that 12 or more are told apart from 11 without
    // splitting a long text to its end.
    while (!text.empty() && lines.size() <= kLines) {
        const std::size_t end = text.find('\n');
        if (end == std::string_view::npos) {
            error = "the last line is not ended";
            return std::nullopt;
        }
        lines.push_back(text.substr(0, end));
        text.remove_prefix(end + 1);
    }
    if (lines.size() != kLines || lines[0] != kHeader) {
        error = lines.empty() || lines[0] != kHeader ? "not a fight note" : "not 11 lines";
        return std::nullopt;
    }
    FightRejoin note;
    if (!positive(lines[1], note.roomId) || !positive(lines[2], note.difficulty) ||
        note.difficulty > kMaxDifficulty) {
        error = "the room or the difficulty is out of range";
        return std::nullopt;
    }
    if (!readPlayer(lines, 3, note.me, error) || !readPlayer(lines, 7, note.friendPlayer, error)) {
        return std::nullopt;
    }
    if (note.me.uid == note.friendPlayer.uid) {
        error = "the player fights itself";
        return std::nullopt;
    }
    return note;
}
