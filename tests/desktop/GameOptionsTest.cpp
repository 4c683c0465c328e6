/*
 * Feeds argument lists to parseGameOptions and checks the filled GameOptions, the arguments passed
 * on to the settings, and the error text. The result is grouped: autoplay holds what the built-in
 * player does, with friends and fight parts inside it, and account holds the login and friend
 * actions. Besides the limits of single values, the tests cover rules between options, such as
 * needing --autoplay or excluding each other. The host is an argument too, since a page follows a
 * different rule for the time scale. Messages are compared word for word, so a change of wording
 * has to be made here as well.
 */
#include "app/session/GameOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(GameOptionsTest, SwitchesAndValuesInBothForms) {
    GameOptions o;
    std::string error;
    // Both ways of writing a value, "--name=value" and "--name value", in one list.
    ASSERT_TRUE(parseGameOptions({"--headless", "--time-scale=8", "--screenshot-dir", "/tmp/s",
                                  "--autoplay", "--matches=3", "--stats"},
                                 o, error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_DOUBLE_EQ(o.timeScale, 8.0);
    EXPECT_EQ(o.screenshotDir, "/tmp/s");
    // The number of matches belongs to the built-in player, so it sits beside the flag that turns
    // the player on.
    EXPECT_TRUE(o.autoplay.on);
    EXPECT_EQ(o.autoplay.matches, 3);
    EXPECT_TRUE(o.stats);
    EXPECT_FALSE(o.help);
    // None of these is a setting, so nothing is passed on.
    EXPECT_TRUE(o.settingArgs.empty());
}

TEST(GameOptionsTest, ShortFormsBecomeSettingsAndTheRestIsPassedOnInOrder) {
    GameOptions o;
    std::string error;
    // --server becomes a host and a port setting, --resources becomes --resource-root, and a value
    // given as a separate word is joined with "=". Words the parser does not know, such as
    // "extra", are kept and not refused.
    ASSERT_TRUE(parseGameOptions({"--server", "example.org:59422", "--http-timeout=5", "--uid", "7",
                                  "--resources=/r", "extra"},
                                 o, error))
        << error;
    // The order of the command line is kept, with the two halves of --server in the place where it
    // stood.
    EXPECT_EQ(o.settingArgs, (Args{"--server-host=example.org", "--server-port=59422",
                                   "--http-timeout=5", "--uid=7", "--resource-root=/r", "extra"}));
}

TEST(GameOptionsTest, HelpInEitherForm) {
    for (const char* arg : {"--help", "-h"}) {
        GameOptions o;
        std::string error;
        // A request for help parses without an error; acting on the flag is left to the caller.
        ASSERT_TRUE(parseGameOptions({arg}, o, error)) << arg;
        EXPECT_TRUE(o.help) << arg;
    }
}

TEST(GameOptionsTest, LimitsAreAcceptedAtTheEdge) {
    GameOptions o;
    std::string error;
    // Upper limits count as valid: 100, 1000000, 2147483647 and 65535.
    ASSERT_TRUE(parseGameOptions({"--headless", "--time-scale", "100", "--autoplay", "--matches",
                                  "1000000", "--uid", "2147483647", "--server", "h:65535"},
                                 o, error))
        << error;
    EXPECT_DOUBLE_EQ(o.timeScale, 100.0);
    EXPECT_EQ(o.autoplay.matches, 1000000);
    EXPECT_EQ(o.settingArgs, (Args{"--uid=2147483647", "--server-host=h", "--server-port=65535"}));
    // Both ends of the pace range are accepted; 0.29 and 30.01 are refused in the table of bad
    // options. --explore is given too, since it also depends on --autoplay.
    for (const char* pace : {"0.3", "30"}) {
        GameOptions paced;
        ASSERT_TRUE(parseGameOptions({"--autoplay", "--pace", pace, "--explore"}, paced, error))
            << error;
        // Parses the same text again, so the expected number cannot drift from the one passed in.
        EXPECT_DOUBLE_EQ(paced.autoplay.pace, std::stod(pace));
        EXPECT_TRUE(paced.autoplay.explore);
    }
}

TEST(GameOptionsTest, EachBadOptionSaysWhy) {
    struct Case {
        // Never empty: the first argument names the case when a check fails.
        Args args;
        std::string error;
    };
    // Apart from the rows about a missing partner or a clash, a row has one fault and the switches
    // it needs. Codes must have 8 characters once separators are dropped, so "ABCD-EFG" with 7
    // fails. Length is not enough: "ABCDEFG1" and "ABCDEFGO" are refused for their last character.
    // For --invite only the exact word "added" is special; "adde" is read as a uid and fails. A
    // profile name of 33 characters is one too long, and "../x" fails on its dots and slash.
    const Case cases[] = {
        {{"--headless=yes"}, "--headless takes no value"},
        {{"--autoplay=1"}, "--autoplay takes no value"},
        {{"--stats=1"}, "--stats takes no value"},
        {{"--time-scale"}, "--time-scale needs a value"},
        {{"--headless", "--time-scale", "0"},
         "--time-scale wants a number above 0 and at most 100, not '0'"},
        {{"--headless", "--time-scale", "100.5"},
         "--time-scale wants a number above 0 and at most 100, not '100.5'"},
        {{"--time-scale", "4"}, "--time-scale works only with --headless"},
        {{"--screenshot-dir="}, "--screenshot-dir needs a folder"},
        {{"--autoplay", "--matches", "0"}, "--matches wants a whole number of 1 or more, not '0'"},
        {{"--autoplay", "--matches", "1000001"},
         "--matches wants a whole number of 1 or more, not '1000001'"},
        {{"--matches", "2"}, "--matches works only with --autoplay"},
        {{"--autoplay", "--pace", "0.29"}, "--pace wants seconds from 0.3 to 30, not '0.29'"},
        {{"--autoplay", "--pace", "30.01"}, "--pace wants seconds from 0.3 to 30, not '30.01'"},
        {{"--autoplay", "--pace", "1.8s"}, "--pace wants seconds from 0.3 to 30, not '1.8s'"},
        {{"--pace", "1.8"}, "--pace works only with --autoplay"},
        {{"--explore"}, "--explore works only with --autoplay"},
        {{"--autoplay", "--explore=1"}, "--explore takes no value"},
        {{"--server", "nohost"},
         "--server wants HOST:PORT with a port from 1 to 65535, not 'nohost'"},
        {{"--server", "h:65536"},
         "--server wants HOST:PORT with a port from 1 to 65535, not 'h:65536'"},
        {{"--server", ":80"}, "--server wants HOST:PORT with a port from 1 to 65535, not ':80'"},
        {{"--resources", ""}, "--resources needs a folder"},
        {{"--uid", "0"}, "--uid wants a whole number of 1 or more, not '0'"},
        {{"--uid", "2147483648"}, "--uid wants a whole number of 1 or more, not '2147483648'"},
        {{"--uid", "12x"}, "--uid wants a whole number of 1 or more, not '12x'"},
        {{"--use-link", "ABCDEFG"},
         "--use-link wants a code of 8 letters and digits, not 'ABCDEFG'"},
        {{"--use-link", "ABCDEFGHJ"},
         "--use-link wants a code of 8 letters and digits, not 'ABCDEFGHJ'"},
        {{"--use-link", "ABCDEFG1"},
         "--use-link wants a code of 8 letters and digits, not 'ABCDEFG1'"},
        {{"--use-link"}, "--use-link needs a value"},
        {{"--link-code"}, "--link-code works only with --autoplay"},
        {{"--autoplay", "--link-code", "--matches", "1"},
         "--link-code goes with none of --matches, --invite and --use-link"},
        {{"--autoplay", "--link-code", "--invite", "5"},
         "--link-code goes with none of --matches, --invite and --use-link"},
        {{"--autoplay", "--link-code", "--use-link", "ABCDEFGH"},
         "--link-code goes with none of --matches, --invite and --use-link"},
        {{"--print-account=1"}, "--print-account takes no value"},
        {{"--add-friend", "ABCD-EFG"},
         "--add-friend wants a code of 8 letters and digits, not 'ABCD-EFG'"},
        {{"--add-friend", "ABCDEFGHJ"},
         "--add-friend wants a code of 8 letters and digits, not 'ABCDEFGHJ'"},
        {{"--add-friend", "ABCDEFGO"},
         "--add-friend wants a code of 8 letters and digits, not 'ABCDEFGO'"},
        {{"--remove-friend", "0"}, "--remove-friend wants a friend's uid of 1 or more, not '0'"},
        {{"--remove-friend", "x"}, "--remove-friend wants a friend's uid of 1 or more, not 'x'"},
        {{"--autoplay", "--invite", "added"}, "--invite added needs --add-friend"},
        {{"--invite", "added", "--add-friend", "ABCDEFGH"},
         "--invite, --accept and --refuse work only with --autoplay"},
        {{"--autoplay", "--invite", "added", "--add-friend", "ABCDEFGH", "--accept"},
         "--invite and --accept/--refuse are the two sides of a fight; give one"},
        {{"--autoplay", "--invite", "adde"},
         "--invite wants a friend's uid of 1 or more, not 'adde'"},
        {{"--profile", ""}, "--profile wants 1 to 32 letters, digits, '-' or '_', not ''"},
        {{"--profile", "../x"}, "--profile wants 1 to 32 letters, digits, '-' or '_', not '../x'"},
        {{"--profile", std::string(33, 'p')},
         "--profile wants 1 to 32 letters, digits, '-' or '_', not '" + std::string(33, 'p') + "'"},
    };
    for (const Case& c : cases) {
        // New options for each row, so a flag set by one list cannot satisfy a rule in the next.
        GameOptions o;
        std::string error;
        EXPECT_FALSE(parseGameOptions(c.args, o, error)) << c.args.front();
        // The full text is compared, so a list refused for another reason than the intended one
        // fails here.
        EXPECT_EQ(error, c.error) << c.args.front();
    }
}

TEST(GameOptionsTest, TheAccountOptions) {
    GameOptions o;
    std::string error;
    // None of these account options needs --autoplay. The profile name has 32 characters, the
    // longest allowed.
    ASSERT_TRUE(parseGameOptions({"--use-link", "abcd-efgh", "--print-account", "--sign-out-others",
                                  "--profile", std::string(32, 'p')},
                                 o, error))
        << error;
    EXPECT_EQ(o.account.useLink, "abcd-efgh");  // the login compares it normalised
    EXPECT_TRUE(o.account.printAccount);
    EXPECT_TRUE(o.account.signOutOthers);
    // --use-link and --link-code are separate: using a code does not ask for one, and does not
    // hold the player in the lobby.
    EXPECT_FALSE(o.account.linkCode);
    EXPECT_FALSE(o.autoplay.holdLobby);
    // The profile is checked here but handed on as a setting, since it decides which settings file
    // is read; the other options leave no trace in settingArgs.
    EXPECT_EQ(o.settingArgs, (Args{"--profile=" + std::string(32, 'p')}));

    GameOptions friends;
    // The friend code is in lower case with a space in the middle and still counts as 8
    // characters; it is stored as typed. "added" takes the place of a uid and is accepted because
    // --add-friend is in the same list.
    ASSERT_TRUE(parseGameOptions({"--autoplay", "--add-friend", "h4tn r2wc", "--invite", "added",
                                  "--remove-friend", "2147483647"},
                                 friends, error))
        << error;
    EXPECT_EQ(friends.account.addFriend, "h4tn r2wc");
    EXPECT_EQ(friends.account.removeFriend, 2147483647);
    // A flag records the choice, and inviteUid stays 0 so that it cannot be taken for a real
    // friend's uid.
    EXPECT_TRUE(friends.autoplay.friends.inviteAdded);
    EXPECT_EQ(friends.autoplay.friends.inviteUid, 0) << "known once the friend is added";
    GameOptions window;
    // Adding a friend also works without the built-in player, and does not turn it on.
    ASSERT_TRUE(parseGameOptions({"--add-friend", "ABCDEFGH"}, window, error)) << error;
    EXPECT_FALSE(window.autoplay.on);

    GameOptions waiting;
    // --link-code is refused without --autoplay, and it changes the player too: holdLobby is set
    // without an option of its own.
    ASSERT_TRUE(parseGameOptions({"--autoplay", "--link-code"}, waiting, error)) << error;
    EXPECT_TRUE(waiting.account.linkCode);
    EXPECT_TRUE(waiting.autoplay.holdLobby) << "the player presses no match button";
}

// The page's address takes the time scale without --headless (it has no
// window showing real time), within the same limits as the desktop's.
TEST(GameOptionsTest, ThePageTakesATimeScaleWithinTheDesktopsLimits) {
    struct Case {
        const char* scale;
        bool accepted;
    };
    // 100 is the inclusive top, while 0 lies just outside the bottom, since the scale must be
    // above it.
    const Case cases[] = {{"100", true}, {"0.5", true}, {"100.5", false}, {"0", false}};
    for (const Case& c : cases) {
        GameOptions o;
        std::string error;
        // OptionsHost::Page is the one difference from the other calls, which leave the host out
        // and would refuse a time scale without --headless.
        const bool parsed = parseGameOptions({"--autoplay", std::string("--time-scale=") + c.scale},
                                             o, error, OptionsHost::Page);
        EXPECT_EQ(parsed, c.accepted) << c.scale << ": " << error;
        if (c.accepted) {
            EXPECT_DOUBLE_EQ(o.timeScale, std::stod(c.scale)) << c.scale;
        } else {
            // The page gives the same message as the desktop for a value out of range.
            EXPECT_EQ(error,
                      std::string("--time-scale wants a number above 0 and at most 100, not '") +
                          c.scale + "'");
        }
    }
}

}  // namespace

namespace {

// The inviting and the answering side exclude each other, and each needs --autoplay.
TEST(GameOptionsTest, FriendFightRolesOfTheBuiltInPlayer) {
    struct Case {
        Args args;
        int inviteUid;
        // -1 when neither answer is given, 0 for --accept and N for --refuse N, so accepting is
        // the same as refusing none first.
        int refuse;
        std::string error;  // "" accepted
    };
    // The numbers matter only in the accepted rows. "--invite 2" gives a uid of 2 and leaves
    // refuse at -1; "--refuse 1" leaves the uid at 0 and sets refuse to 1. The limits are
    // 2147483647 for the uid and 1000000 for --refuse, and 0 is refused for both. --accept
    // together with --refuse is refused as well, although both belong to the same side.
    const Case cases[] = {
        {{"--autoplay", "--invite", "2"}, 2, -1, ""},
        {{"--autoplay", "--invite=2147483647"}, 2147483647, -1, ""},
        {{"--autoplay", "--accept"}, 0, 0, ""},
        {{"--autoplay", "--refuse", "1"}, 0, 1, ""},
        {{"--autoplay", "--refuse=1000000"}, 0, 1000000, ""},
        {{"--autoplay", "--invite", "0"},
         0,
         -1,
         "--invite wants a friend's uid of 1 or more, not '0'"},
        {{"--autoplay", "--invite", "x"},
         0,
         -1,
         "--invite wants a friend's uid of 1 or more, not 'x'"},
        {{"--autoplay", "--refuse", "0"},
         0,
         -1,
         "--refuse wants a whole number of 1 or more, not '0'"},
        {{"--autoplay", "--refuse", "1000001"},
         0,
         -1,
         "--refuse wants a whole number of 1 or more, not '1000001'"},
        {{"--autoplay", "--accept=yes"}, 0, -1, "--accept takes no value"},
        {{"--autoplay", "--accept", "--refuse", "2"},
         0,
         -1,
         "--refuse: give one of --accept and --refuse"},
        {{"--invite", "2"}, 0, -1, "--invite, --accept and --refuse work only with --autoplay"},
        {{"--accept"}, 0, -1, "--invite, --accept and --refuse work only with --autoplay"},
        {{"--autoplay", "--invite", "2", "--accept"},
         0,
         -1,
         "--invite and --accept/--refuse are the two sides of a fight; give one"},
    };
    for (const Case& c : cases) {
        GameOptions o;
        std::string error;
        const bool ok = parseGameOptions(c.args, o, error);
        // Nearly every row starts with --autoplay, so the whole command line is joined to tell a
        // failing one apart.
        std::string joined;
        for (const std::string& a : c.args) {
            joined += a + " ";
        }
        // An empty error in the row means that the list must be accepted, so one field gives both
        // the result and the message.
        EXPECT_EQ(ok, c.error.empty()) << joined;
        EXPECT_EQ(error, c.error) << joined;
        // After a refusal the options may be half filled, so they are read only on success.
        if (ok) {
            EXPECT_EQ(o.autoplay.friends.inviteUid, c.inviteUid) << joined;
            EXPECT_EQ(o.autoplay.friends.refuseFirst, c.refuse) << joined;
        }
    }
}

}  // namespace

namespace {

// Counts run from 1 to 1000 and seconds from 0 to 86400, both ends included.
TEST(GameOptionsTest, TheFightPlayersCountsAndSecondsAtTheirLimits) {
    struct Case {
        Args args;
        std::string error;  // "" accepted
    };
    // The two background options are needed together. Starting at 0 is fine, but a stay of 0
    // seconds counts as none given, so "--background-at 2 --background-for 0" gets the same
    // message as leaving the second one out. "-1" after --background-at is taken as its value, not
    // as another option, and then fails the range. The last row shows that these options need
    // --autoplay too.
    const Case cases[] = {
        {{"--autoplay", "--rematch", "1", "--quit-after=1000", "--stall-after", "7"}, ""},
        {{"--autoplay", "--background-at", "0", "--background-for", "86400"}, ""},
        {{"--autoplay", "--rematch", "0"},
         "--rematch wants a whole number from 1 to 1000, not '0'"},
        {{"--autoplay", "--quit-after", "1001"},
         "--quit-after wants a whole number from 1 to 1000, not '1001'"},
        {{"--autoplay", "--stall-after", "x"},
         "--stall-after wants a whole number from 1 to 1000, not 'x'"},
        {{"--autoplay", "--background-at", "-1", "--background-for", "3"},
         "--background-at wants seconds from 0 to 86400, not '-1'"},
        {{"--autoplay", "--background-at", "2", "--background-for", "86400.5"},
         "--background-for wants seconds from 0 to 86400, not '86400.5'"},
        {{"--autoplay", "--background-at", "2"},
         "--background-at and --background-for (above 0) go together"},
        {{"--autoplay", "--background-at", "2", "--background-for", "0"},
         "--background-at and --background-for (above 0) go together"},
        {{"--rematch", "1"}, "the fight player's options work only with --autoplay"},
    };
    for (const Case& c : cases) {
        GameOptions o;
        std::string error;
        // Most rows share their first word, so the label is the full list.
        std::string joined;
        for (const std::string& a : c.args) {
            joined += a + " ";
        }
        EXPECT_EQ(parseGameOptions(c.args, o, error), c.error.empty()) << joined;
        EXPECT_EQ(error, c.error) << joined;
    }
    // The table checks only acceptance and messages; here the values are followed into their
    // fields.
    GameOptions o;
    std::string error;
    ASSERT_TRUE(
        parseGameOptions({"--autoplay", "--rematch", "2", "--quit-after", "5", "--stall-after", "6",
                          "--background-at", "2.5", "--background-for", "3"},
                         o, error))
        << error;
    EXPECT_EQ(o.autoplay.fight.rematch, 2);
    EXPECT_EQ(o.autoplay.fight.quitAfter, 5);
    EXPECT_EQ(o.autoplay.fight.stallAfter, 6);
    EXPECT_DOUBLE_EQ(o.autoplay.fight.backgroundAt, 2.5);
    EXPECT_DOUBLE_EQ(o.autoplay.fight.backgroundFor, 3.0);
}

}  // namespace
