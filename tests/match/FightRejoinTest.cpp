// The note a restarted program (a reloaded page) keeps to rejoin its fight:
// it reads back what was written, and refuses whatever else the player's
// storage may hold.
#include <gtest/gtest.h>

#include <string>

#include "match/FightRejoin.h"

namespace {

FightRejoin sample() {
    FightRejoin note;
    note.roomId = 1234;
    note.difficulty = 6;
    note.me = {7, "小企鹅 7", "http://127.0.0.1/head/7.png", 3};
    note.friendPlayer = {42, "", "", 0};
    return note;
}

TEST(FightRejoin, ReadsBackWhatItWrote) {
    const FightRejoin note = sample();
    std::string error;
    const auto back = FightRejoin::fromText(note.toText(), error);
    ASSERT_TRUE(back) << error;
    EXPECT_EQ(back->roomId, 1234);
    EXPECT_EQ(back->difficulty, 6);
    EXPECT_EQ(back->me.uid, 7);
    EXPECT_EQ(back->me.name, "小企鹅 7");
    EXPECT_EQ(back->me.headUrl, "http://127.0.0.1/head/7.png");
    EXPECT_EQ(back->me.level, 3);
    EXPECT_EQ(back->friendPlayer.uid, 42);
    EXPECT_EQ(back->friendPlayer.name, "");
    EXPECT_EQ(back->friendPlayer.level, 0);
}

TEST(FightRejoin, ANameWithALineBreakIsNotKept) {
    FightRejoin note = sample();
    note.friendPlayer.name = "two\nlines";
    // Values are separated by line breaks, so one inside a name would shift those after it; the
    // whole note is given up as empty text.
    EXPECT_EQ(note.toText(), "");
    // A fresh note, so that only the carriage return can be the cause this time.
    note = sample();
    note.me.headUrl = "a\rb";
    EXPECT_EQ(note.toText(), "");
}

TEST(FightRejoin, RefusesAnythingElse) {
    const std::string good = sample().toText();
    // Line n (0 the header) of the good note replaced by `with`.
    const auto withLine = [&](int n, const std::string& with) {
        std::string text = good;
        std::size_t at = 0;
        // Each pass moves to just behind the next line break, so n = 2 ends at the difficulty. The
        // replacement stops before that line's own break, which keeps the line count.
        for (int i = 0; i < n; ++i) {
            at = text.find('\n', at) + 1;
        }
        return text.replace(at, text.find('\n', at) - at, with);
    };
    struct Case {
        const char* name;
        std::string text;
    };
    // "A line short" searches back from before the final break, so it drops the last line whole
    // and the text still ends properly. "Itself as friend" works because the sample's own uid is
    // 7.
    const Case cases[] = {
        {"empty", ""},
        {"another header", withLine(0, "MIVO-FIGHT 2")},
        {"settings", "MIVO-SETTINGS 1\n"},
        {"unended last line", good.substr(0, good.size() - 1)},
        {"a line short", good.substr(0, good.rfind('\n', good.size() - 2) + 1)},
        {"a line more", good + "8\n"},
        {"room 0", withLine(1, "0")},
        {"room not a number", withLine(1, "12a")},
        {"room past int", withLine(1, "99999999999")},
        {"difficulty 0", withLine(2, "0")},
        {"difficulty 11", withLine(2, "11")},
        {"own uid negative", withLine(3, "-7")},
        {"own uid with a sign", withLine(3, "+7")},
        {"level negative", withLine(6, "-1")},
        {"friend uid empty", withLine(7, "")},
        {"itself as friend", withLine(7, "7")},
        {"name one past the limit", withLine(4, std::string(65, 'n'))},
        {"address one past the limit", withLine(5, std::string(1025, 'a'))},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        std::string error;
        EXPECT_FALSE(FightRejoin::fromText(c.text, error));
        EXPECT_FALSE(error.empty());
    }
    // At the limits themselves.
    std::string error;
    // Together with the refused 65, 1025 and 11, these fix the limits at exactly 64, 1024 and 10.
    EXPECT_TRUE(FightRejoin::fromText(withLine(4, std::string(64, 'n')), error)) << error;
    EXPECT_TRUE(FightRejoin::fromText(withLine(5, std::string(1024, 'a')), error)) << error;
    EXPECT_TRUE(FightRejoin::fromText(withLine(2, "10"), error)) << error;
}

}  // namespace
