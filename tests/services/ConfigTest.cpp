#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "engine/core/Log.h"
#include "engine/store/Config.h"
#include "engine/store/GameSettings.h"
#include "engine/store/KeyValueStore.h"

namespace engine {
namespace {

Config::EnvLookup table(const std::map<std::string, std::string>& values) {
    return [values](const std::string& name) -> std::optional<std::string> {
        auto it = values.find(name);
        if (it == values.end()) {
            return std::nullopt;
        }
        return it->second;
    };
}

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
    file.setInt("server.port", 1234);
    Config config({portSpec()});
    config.resolve(&file, table({}), {});
    EXPECT_EQ(config.getInt("server.port"), 1234);
}

TEST(GameSettings, DefaultsAndTheSecretNeverShows) {
    const std::string secret = "abcdefghij0123456789";
    auto env = table({{"HOME", "/home/p"}, {"MIVO_FOLLOW_SIGNING_PREFIX", secret}});
    LogCapture capture;
    Config config(settings::gameSettingSpecs(env));
    config.resolve(nullptr, env, {"--uid", "0"});  // 0 is not a uid
    EXPECT_EQ(config.getString(settings::kServerHost), "127.0.0.1");
    EXPECT_EQ(config.getInt(settings::kServerPort), 59422);
    EXPECT_EQ(config.getInt(settings::kHttpMaxBodyBytes), 4 * 1024 * 1024);
    EXPECT_EQ(config.getInt(settings::kUid), 1);
    EXPECT_EQ(config.getString(settings::kSettingsFile),
              "/home/p/.local/share/MivoGame/settings.kv");
    EXPECT_EQ(config.getString(settings::kFollowSigningPrefix), secret);

    Config none(settings::gameSettingSpecs(table({})));
    none.resolve(nullptr, table({}), {});
    EXPECT_EQ(none.get(settings::kFollowSigningPrefix), std::nullopt) << "no built-in secret";
    EXPECT_EQ(none.getString(settings::kSettingsFile), "settings.kv");

    std::string all;
    for (const std::string& line : config.describe()) {
        all += line + "\n";
    }
    all += config.usage();
    for (const std::string& line : capture.lines()) {
        all += line + "\n";
    }
    EXPECT_EQ(all.find(secret), std::string::npos);
    EXPECT_NE(all.find("follow.signing_prefix = (hidden) (environment)"), std::string::npos);
    EXPECT_NE(all.find("server.port = \"59422\" (default)"), std::string::npos);
}

TEST(GameSettings, SecretIsNotLoggedWhenInvalidEither) {
    SettingSpec s = portSpec();
    s.secret = true;
    LogCapture capture;
    Config config({s});
    config.resolve(nullptr, table({{"MIVO_SERVER_PORT", "hunter2"}}), {});
    ASSERT_EQ(capture.lines().size(), 1u);
    EXPECT_FALSE(capture.contains("hunter2"));
}

TEST(GameSettings, StartUpReadsTheFileNamedByTheEnvironment) {
    std::string pattern = ::testing::TempDir() + "/mivo-cfg-XXXXXX";
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    std::string path = pattern + "/s.kv";
    {
        KeyValueStore store(path);
        store.setString(settings::kServerHost, "10.0.0.2");
        store.setString(settings::kSettingsFile, "/elsewhere");  // never read from the file
        store.setBool("QYMusicUtil_KEY_ISBGMUSIC", false);
    }
    auto env = table({{"MIVO_SETTINGS_FILE", path}});
    Config config(settings::gameSettingSpecs(env));
    std::vector<std::string> rest;
    LogCapture capture;
    std::unique_ptr<KeyValueStore> store =
        settings::loadGameConfig(config, env, {"--server-port", "x", "--autoplay"}, rest);
    EXPECT_EQ(store->filePath(), path);
    EXPECT_FALSE(store->getBool("QYMusicUtil_KEY_ISBGMUSIC", true));
    EXPECT_EQ(config.getString(settings::kServerHost), "10.0.0.2");
    EXPECT_EQ(config.sourceOf(settings::kServerHost), SettingSource::File);
    EXPECT_EQ(config.getString(settings::kSettingsFile), path);
    EXPECT_EQ(rest, std::vector<std::string>{"--autoplay"});
    EXPECT_EQ(capture.lines().size(), 1u) << "the bad port is reported once";
    std::string command = "rm -rf '" + pattern + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

}  // namespace
}  // namespace engine
