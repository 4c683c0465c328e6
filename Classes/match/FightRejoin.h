#pragma once
// FightRejoin: what a program that starts again needs to take its player
// back into a friend fight that goes on without it (a page reloaded in the
// middle of a fight): the room, the board's difficulty, and both players as
// the fight's screen shows them. It is kept as a short text in the program's
// own storage (the page's session storage) and read back at the next start;
// the server decides with "<#RECONNECT_PK#>" whether the fight still runs.
//
// The text comes back from a place the player can edit: anything that is not
// exactly a note of this kind, with numbers in range and names within the
// game's text limits, is refused.
//
// Any thread (plain data).

#include <optional>
#include <string>
#include <string_view>

struct FightRejoin {
    struct Player {
        int uid = 0;
        std::string name;
        std::string headUrl;
        int level = 0;
    };

    Player me;
    Player friendPlayer;
    int roomId = 0;
    int difficulty = 0;

    /// One field a line after a header; empty when a name or an address
    /// holds a line break (such a fight is not kept).
    std::string toText() const;
    /// The note `text` holds, or nothing (and why, in `error`).
    static std::optional<FightRejoin> fromText(std::string_view text, std::string& error);
};
