/*
 * Checks how Config settles one setting from a settings file, environment variables and
 * command-line arguments. Each test builds a Config from portSpec(), gives resolve() an in-memory
 * store or none, a map in place of the environment and an argument list, then asks for the value
 * and for the source that supplied it. resolve() has to run before those getters, since they
 * report what it decided. LogCapture counts the lines written for rejected values.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "engine/core/Log.h"
#include "engine/store/Config.h"
#include "engine/store/KeyValueStore.h"
#include "tests/support/EnvTable.h"

namespace engine {
namespace {

const auto table = mivo::test::envTable;

// The range 1 to 65535 makes both 0 and 70000 invalid, and the default differs from the values the
// tests supply, so a fallback can't be mistaken for another source.
SettingSpec portSpec() {
    SettingSpec s;
    s.key = "server.port";
    s.envVar = "MIVO_SERVER_PORT";
    s.option = "--server-port";
    s.defaultValue = "59422";
    s.type = SettingSpec::Type::Integer;
    s.min = 1;
    s.max = 65535;
    return s;
}

TEST(Config, LaterSourcesWinInOrder) {
    // Which sources hold a value → which one decides.
    struct Case {
        bool file, env, option;
        const char* expected;
        SettingSource source;
    };
    std::vector<Case> cases = {
        {false, false, false, "59422", SettingSource::Default},
        {true, false, false, "1001", SettingSource::File},
        {false, true, false, "1002", SettingSource::Environment},
        {false, false, true, "1003", SettingSource::CommandLine},
        {true, true, false, "1002", SettingSource::Environment},
        {true, false, true, "1003", SettingSource::CommandLine},
        {false, true, true, "1003", SettingSource::CommandLine},
        {true, true, true, "1003", SettingSource::CommandLine},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.file) + std::to_string(c.env) + std::to_string(c.option));
        KeyValueStore file{std::string()};
        if (c.file) {
            file.setString("server.port", "1001");
        }
        std::map<std::string, std::string> env;
        if (c.env) {
            env["MIVO_SERVER_PORT"] = "1002";
        }
        // No spec claims this argument, so resolve() must hand it back. With the option present,
        // rest still has to hold this one entry, which shows that --server-port=1003 was consumed.
        std::vector<std::string> args = {"--headless"};
        if (c.option) {
            args.push_back("--server-port=1003");
        }
        Config config({portSpec()});
        std::vector<std::string> rest = config.resolve(&file, table(env), args);
        EXPECT_EQ(config.getString("server.port"), c.expected);
        EXPECT_EQ(config.sourceOf("server.port"), c.source);
        EXPECT_EQ(rest, std::vector<std::string>{"--headless"});
    }
}

TEST(Config, BadValueIsSkippedWithOneLineAndTheLowerSourceDecides) {
    struct Case {
        std::string fileValue, envValue;
        std::vector<std::string> args;
        std::int64_t expected;
        SettingSource source;
        std::size_t lines;
    };
    // A rejected source falls through to the next lower one and costs one log line. In the third
    // case x is no integer and 0 is below the minimum of 1, so the file's 2000 decides after two
    // lines. A repeated option takes its last value, 4001, without a line.
    std::vector<Case> cases = {
        {"", "", {"--server-port", "70000"}, 59422, SettingSource::Default, 1},
        {"", "port", {}, 59422, SettingSource::Default, 1},
        {"2000", "0", {"--server-port=x"}, 2000, SettingSource::File, 2},
        {"", "3000", {"--server-port"}, 3000, SettingSource::Environment, 1},  // no value
        {"",
         "",
         {"--server-port", "4000", "--server-port=4001"},
         4001,
         SettingSource::CommandLine,
         0},
        {"", "", {"--server-port", "+5"}, 59422, SettingSource::Default, 1},
    };
    for (const Case& c : cases) {
        KeyValueStore file{std::string()};
        if (!c.fileValue.empty()) {
            file.setString("server.port", c.fileValue);
        }
        std::map<std::string, std::string> env;
        if (!c.envValue.empty()) {
            env["MIVO_SERVER_PORT"] = c.envValue;
        }
        LogCapture capture;
        Config config({portSpec()});
        config.resolve(&file, table(env), c.args);
        EXPECT_EQ(config.getInt("server.port"), c.expected);
        EXPECT_EQ(config.sourceOf("server.port"), c.source);
        EXPECT_EQ(capture.lines().size(), c.lines);
        if (c.lines > 0) {
            EXPECT_TRUE(capture.contains("server.port") || capture.contains("--server-port"));
        }
    }
}

TEST(Config, FileValueOfAnotherTypeIsReadAsText) {
    KeyValueStore file{std::string()};
    // Stored as an integer, where the other tests store a string, yet the setting must still come
    // out as 1234.
    file.setInt("server.port", 1234);
    Config config({portSpec()});
    config.resolve(&file, table({}), {});
    EXPECT_EQ(config.getInt("server.port"), 1234);
}

TEST(GameSettings, SecretIsNotLoggedWhenInvalidEither) {
    SettingSpec s = portSpec();
    s.secret = true;
    LogCapture capture;
    Config config({s});
    // With no file and a value that is no integer, the one log line must report the bad setting
    // without quoting what was supplied.
    config.resolve(nullptr, table({{"MIVO_SERVER_PORT", "hunter2"}}), {});
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_FALSE(capture.contains("hunter2"));
}

}  // namespace
}  // namespace engine
