// The page address's query as the desktop's command line.
#include "app/web/PageArguments.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

// Feeds page queries to the parser and checks both outcomes: a list of options in the query's
// order, or false with a message giving the reason. A leading question mark is optional, empty
// pieces between ampersands are skipped, and escapes are decoded in the result.
TEST(PageArguments, QueriesBecomeTheDesktopsOptions) {
    struct Case {
        const char* query;
        std::vector<std::string> args;
    };
    // Switches differ from valued options: "autoplay" or "stats=true" becomes a bare option and
    // "visit-cards=0" yields nothing, while "uid=" keeps its empty value.
    const std::vector<Case> cases = {
        {"", {}},
        {"?", {}},
        {"?uid=3", {"--uid=3"}},
        {"uid=3", {"--uid=3"}},
        {"?uid=3&autoplay=1&matches=2&time-scale=0.5",
         {"--uid=3", "--autoplay", "--matches=2", "--time-scale=0.5"}},
        {"?autoplay&stats=true&visit-cards=0", {"--autoplay", "--stats"}},
        {"?autoplay=1&accept=1&explore=0&invite=2", {"--autoplay", "--accept", "--invite=2"}},
        {"?autoplay&link-code=1&print-account&sign-out-others=0&profile=two",
         {"--autoplay", "--link-code", "--print-account", "--profile=two"}},
        {"?server-host=game%2Eexample&x=a+b%20c", {"--server-host=game.example", "--x=a b c"}},
        {"?&&uid=1&", {"--uid=1"}},
        {"?uid=", {"--uid="}},
        {"?name=%E4%B8%AD", {"--name=\xE4\xB8\xAD"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        std::string error;
        EXPECT_TRUE(pageArguments(c.query, args, error)) << c.query << ": " << error;
        EXPECT_EQ(args, c.args) << c.query;
    }
}

TEST(PageArguments, RefusedAndBrokenArgumentsSayWhy) {
    struct Case {
        const char* query;
        const char* error;
    };
    // The name is decoded before it is checked, so writing the dashes as %2D is refused as well. A
    // good argument in front does not rescue the query, and "uid" without an equals sign fails
    // although "uid=" is accepted.
    const std::vector<Case> cases = {
        {"?follow-signing-prefix=abc", "cannot be given to the page"},
        {"?uid=1&follow-signing-prefix", "cannot be given to the page"},
        {"?follow%2Dsigning%2Dprefix=abc", "cannot be given to the page"},
        {"?headless=1", "cannot be given to the page"},
        {"?screenshot-dir=/tmp", "cannot be given to the page"},
        {"?autoplay=yes", "takes 1 or 0"},
        {"?uid", "needs a value"},
        {"?-uid=1", "bad argument name"},
        {"?=1", "bad argument name"},
        {"?uid=%4", "broken %-escape"},
        {"?uid=%zz", "broken %-escape"},
        {"?uid=1%", "broken %-escape"},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args;
        std::string error;
        EXPECT_FALSE(pageArguments(c.query, args, error)) << c.query;
        // Looks for a fragment, so the message may say more around it.
        EXPECT_NE(error.find(c.error), std::string::npos) << c.query << ": " << error;
    }
}

}  // namespace
