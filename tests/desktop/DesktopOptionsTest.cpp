/*
 * Feeds argument lists to parseDesktopOptions and checks its three results: the filled
 * DesktopOptions, the arguments left for the settings, and the error text. Options the desktop
 * program uses itself end up in fields, while settings and unknown words go to settingArgs in
 * their order. A refused list returns false with a message naming the option, and the tests
 * compare that message word for word.
 */
#include "app/desktop/DesktopOptions.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace {

using Args = std::vector<std::string>;

TEST(DesktopOptionsTest, SwitchesAndValuesInBothForms) {
    DesktopOptions o;
    std::string error;
    // Mixes "--name=value" with "--name value", which must mean the same; a switch takes no value.
    ASSERT_TRUE(parseDesktopOptions({"--headless", "--time-scale=8", "--screenshot-dir", "/tmp/s",
                                     "--autoplay", "--matches=3", "--stats"},
                                    o, error))
        << error;
    EXPECT_TRUE(o.headless);
    EXPECT_DOUBLE_EQ(o.timeScale, 8.0);
    EXPECT_EQ(o.screenshotDir, "/tmp/s");
    EXPECT_TRUE(o.autoplay);
    EXPECT_EQ(o.matches, 3);
    EXPECT_TRUE(o.stats);
    EXPECT_FALSE(o.help);
    // All of these are the program's own options, so nothing is left for the settings.
    EXPECT_TRUE(o.settingArgs.empty());
}

TEST(DesktopOptionsTest, ShortFormsBecomeSettingsAndTheRestIsPassedOnInOrder) {
    DesktopOptions o;
    std::string error;
    // --server is split at the colon into two settings and --resources is renamed to
    // --resource-root. "--uid 7" is joined to "--uid=7", so each setting fills one element.
    // --http-timeout and "extra" are not known here and pass through unchanged.
    ASSERT_TRUE(parseDesktopOptions({"--server", "example.org:59422", "--http-timeout=5", "--uid",
                                     "7", "--resources=/r", "extra"},
                                    o, error))
        << error;
    EXPECT_EQ(o.settingArgs, (Args{"--server-host=example.org", "--server-port=59422",
                                   "--http-timeout=5", "--uid=7", "--resource-root=/r", "extra"}));
}

TEST(DesktopOptionsTest, HelpInEitherForm) {
    // Help alone is a valid command line: parsing succeeds and only the flag tells the caller to
    // print it.
    for (const char* arg : {"--help", "-h"}) {
        DesktopOptions o;
        std::string error;
        ASSERT_TRUE(parseDesktopOptions({arg}, o, error)) << arg;
        EXPECT_TRUE(o.help) << arg;
    }
}

TEST(DesktopOptionsTest, LimitsAreAcceptedAtTheEdge) {
    DesktopOptions o;
    std::string error;
    // The highest accepted values: 100 for the time scale, 1000000 matches, 2147483647 (the
    // largest 32-bit signed int) for the uid and 65535 for the port. The next whole step above the
    // last three is refused in the test below.
    ASSERT_TRUE(parseDesktopOptions({"--headless", "--time-scale", "100", "--autoplay", "--matches",
                                     "1000000", "--uid", "2147483647", "--server", "h:65535"},
                                    o, error))
        << error;
    EXPECT_DOUBLE_EQ(o.timeScale, 100.0);
    EXPECT_EQ(o.matches, 1000000);
    EXPECT_EQ(o.settingArgs, (Args{"--uid=2147483647", "--server-host=h", "--server-port=65535"}));
}

TEST(DesktopOptionsTest, EachBadOptionSaysWhy) {
    struct Case {
        // The first argument also labels a failing case, so args must not be empty.
        Args args;
        std::string error;
    };
    // Rows about a value's range also give the switch that option depends on, --headless or
    // --autoplay, so that the range is the only thing wrong. Rows without the switch check the
    // dependency itself. An empty value, as in "--screenshot-dir=", is refused just like a missing
    // one, and a number must be used up to its end, so "12x" is no uid.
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
        {{"--server", "nohost"},
         "--server wants HOST:PORT with a port from 1 to 65535, not 'nohost'"},
        {{"--server", "h:65536"},
         "--server wants HOST:PORT with a port from 1 to 65535, not 'h:65536'"},
        {{"--server", ":80"}, "--server wants HOST:PORT with a port from 1 to 65535, not ':80'"},
        {{"--resources", ""}, "--resources needs a folder"},
        {{"--uid", "0"}, "--uid wants a whole number of 1 or more, not '0'"},
        {{"--uid", "2147483648"}, "--uid wants a whole number of 1 or more, not '2147483648'"},
        {{"--uid", "12x"}, "--uid wants a whole number of 1 or more, not '12x'"},
    };
    for (const Case& c : cases) {
        // Fresh options for each row, so nothing parsed for one list can affect the next.
        DesktopOptions o;
        std::string error;
        EXPECT_FALSE(parseDesktopOptions(c.args, o, error)) << c.args.front();
        EXPECT_EQ(error, c.error) << c.args.front();
    }
}

}  // namespace
