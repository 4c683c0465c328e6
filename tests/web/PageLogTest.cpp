// The page's log: the most recent lines kept up to the bound and one past
// it, nothing in the console until the address asks, then the kept lines
// first and every new one as it comes; the address's log argument taken out
// before the game reads the others.

#include "app/web/PageLog.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

TEST(PageLog, KeepsTheMostRecentLinesUpToItsBoundUntilAskedToPrint) {
    std::vector<std::string> console;
    PageLog log([&console](const std::string& line) { console.push_back(line); }, 3);
    for (const char* line : {"a", "b", "c"}) {
        log.add(line);
    }
    EXPECT_EQ(log.kept(), (std::vector<std::string>{"a", "b", "c"})) << "at the bound";
    log.add("d");
    EXPECT_EQ(log.kept(), (std::vector<std::string>{"b", "c", "d"})) << "one past it";
    EXPECT_TRUE(console.empty());
    log.printAll();
    log.add("e");
    log.printAll();  // a second time prints nothing again
    EXPECT_EQ(console, (std::vector<std::string>{"b", "c", "d", "e"}));
    EXPECT_TRUE(log.kept().empty());
    EXPECT_TRUE(log.printing());
}

TEST(PageLog, TheLogArgumentIsTakenOut) {
    struct Case {
        std::vector<std::string> args;
        bool on;
        std::vector<std::string> rest;
    };
    const std::vector<Case> cases = {
        {{"--uid=3"}, false, {"--uid=3"}},
        {{"--uid=3", "--log=1"}, true, {"--uid=3"}},
        {{"--log"}, true, {}},
        {{"--log=0", "--autoplay"}, false, {"--autoplay"}},
        {{"--log=1", "--log=0"}, false, {}},  // the last one wins, as in a command line
        {{"--logo=1"}, false, {"--logo=1"}},
    };
    for (const Case& c : cases) {
        std::vector<std::string> args = c.args;
        EXPECT_EQ(PageLog::takeLogArgument(args), c.on);
        EXPECT_EQ(args, c.rest);
    }
}

}  // namespace
