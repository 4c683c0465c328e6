/*
 * Checks how the game's settings are put together from built-in defaults, the settings file, the
 * environment and the command line, and what is shown of them. Each test builds a Config from
 * gameSettingSpecs with a made-up environment, then either resolves it directly or lets
 * loadGameConfig find and open the settings file first. The same environment table goes to both
 * calls, since the specs already derive default paths from it. Log output is captured, so the
 * tests can count complaints and search for leaked values.
 */
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdlib>
#include <map>

#include "data/GameSettings.h"
#include "engine/core/Log.h"
#include "engine/store/Config.h"
#include "engine/store/KeyValueStore.h"
#include "tests/support/EnvTable.h"

namespace {

using engine::Config;
using engine::KeyValueStore;
using engine::LogCapture;
using engine::SettingSource;

// Turns a map into the environment lookup the settings code takes, so the variables of the machine
// running the tests play no part.
const auto table = mivo::test::envTable;

TEST(GameSettings, DefaultsAndTheSecretNeverShows) {
    // A string that would not turn up by chance, so finding it anywhere in the output means the
    // value was printed.
    const std::string secret = "abcdefghij0123456789";
    auto env = table({{"HOME", "/home/p"}, {"MIVO_FOLLOW_SIGNING_PREFIX", secret}});
    LogCapture capture;
    Config config(gamesettings::gameSettingSpecs(env));
    config.resolve(nullptr, env, {"--uid", "0"});  // 0 is not a uid
    EXPECT_EQ(config.getString(gamesettings::kServerHost), "127.0.0.1");
    EXPECT_EQ(config.getInt(gamesettings::kServerPort), 59422);
    EXPECT_EQ(config.getInt(engine::settings::kHttpMaxBodyBytes), 4 * 1024 * 1024);
    EXPECT_EQ(config.getInt(gamesettings::kUid), 1);
    EXPECT_EQ(config.getString(gamesettings::kSettingsFile),
              "/home/p/.local/share/MivoGame/settings.kv");
    EXPECT_EQ(config.getString(gamesettings::kFollowSigningPrefix), secret);

    // With no variables at all there is no home folder to build on: the file name stands alone,
    // and the signing prefix has no value rather than an empty one.
    Config none(gamesettings::gameSettingSpecs(table({})));
    none.resolve(nullptr, table({}), {});
    EXPECT_EQ(none.get(gamesettings::kFollowSigningPrefix), std::nullopt) << "no built-in secret";
    EXPECT_EQ(none.getString(gamesettings::kSettingsFile), "settings.kv");

    // Gathers the three places where settings become text, the description, the usage and the log,
    // and searches them together.
    std::string all;
    for (const std::string& line : config.describe()) {
        all += line + "\n";
    }
    all += config.usage();
    for (const std::string& line : capture.lines()) {
        all += line + "\n";
    }
    EXPECT_EQ(all.find(secret), std::string::npos);
    // The setting itself is still listed with its source; only the value is replaced.
    EXPECT_NE(all.find("follow.signing_prefix = (hidden) (environment)"), std::string::npos);
    EXPECT_NE(all.find("server.port = \"59422\" (default)"), std::string::npos);
}

TEST(GameSettings, StartUpReadsTheFileNamedByTheEnvironment) {
    std::string pattern = ::testing::TempDir() + "/mivo-cfg-XXXXXX";
    // mkdtemp writes the folder's real name over the X's, so from here on pattern is the path of
    // the new folder.
    ASSERT_NE(::mkdtemp(pattern.data()), nullptr);
    std::string path = pattern + "/s.kv";
    {
        // The inner block ends this store before loadGameConfig opens the same file through one of
        // its own.
        KeyValueStore store(path);
        store.setString(gamesettings::kServerHost, "10.0.0.2");
        store.setString(gamesettings::kSettingsFile, "/elsewhere");  // never read from the file
        store.setBool("QYMusicUtil_KEY_ISBGMUSIC", false);
    }
    auto env = table({{"MIVO_SETTINGS_FILE", path}});
    Config config(gamesettings::gameSettingSpecs(env));
    std::vector<std::string> rest;
    LogCapture capture;
    // The port "x" is refused and logged, while --autoplay is no setting and comes back in rest
    // for another parser.
    std::unique_ptr<KeyValueStore> store =
        gamesettings::loadGameConfig(config, env, {"--server-port", "x", "--autoplay"}, rest);
    EXPECT_EQ(store->filePath(), path);
    EXPECT_FALSE(store->getBool("QYMusicUtil_KEY_ISBGMUSIC", true));
    EXPECT_EQ(config.getString(gamesettings::kServerHost), "10.0.0.2");
    EXPECT_EQ(config.sourceOf(gamesettings::kServerHost), SettingSource::File);
    // The environment's path stands although the file holds "/elsewhere": the file cannot redirect
    // the search that found it.
    EXPECT_EQ(config.getString(gamesettings::kSettingsFile), path);
    EXPECT_EQ(rest, std::vector<std::string>{"--autoplay"});
    EXPECT_EQ(capture.lines().size(), 1u) << "the bad port is reported once";
    std::string command = "rm -rf '" + pattern + "'";
    ASSERT_EQ(std::system(command.c_str()), 0);
}

TEST(GameSettings, AProfileHasASettingsFileOfItsOwnAndTheAccountKeyNeverShows) {
    // logLines counts only the log lines that mention a profile name.
    struct Case {
        const char* what;
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string path;
        std::size_t logLines;
    };
    // A valid profile adds "profiles/<name>" under the data folder, and XDG_DATA_HOME takes the
    // place of HOME's .local/share. "../up" is refused with one log line and the path falls back
    // to the one without a profile. A file named outright overrides the profile's path.
    const std::vector<Case> cases = {
        {"no profile", {}, {{"HOME", "/h"}}, "/h/.local/share/MivoGame/settings.kv", 0},
        {"an option",
         {"--profile=two"},
         {{"HOME", "/h"}},
         "/h/.local/share/MivoGame/profiles/two/settings.kv",
         0},
        {"the environment",
         {},
         {{"XDG_DATA_HOME", "/x"}, {"MIVO_PROFILE", "a-b_3"}},
         "/x/MivoGame/profiles/a-b_3/settings.kv",
         0},
        {"a name that would leave the folder",
         {},
         {{"HOME", "/h"}, {"MIVO_PROFILE", "../up"}},
         "/h/.local/share/MivoGame/settings.kv",
         1},
        {"the file named outright wins",
         {"--profile=two", "--settings-file=/f.kv"},
         {{"HOME", "/h"}},
         "/f.kv",
         0},
    };
    for (const Case& c : cases) {
        auto env = table(c.env);
        Config config(gamesettings::gameSettingSpecs(env));
        std::vector<std::string> rest;
        LogCapture capture;
        // The store reads its file at once: these paths do not exist.
        std::unique_ptr<KeyValueStore> store =
            gamesettings::loadGameConfig(config, env, c.args, rest);
        EXPECT_EQ(store->filePath(), c.path) << c.what;
        std::size_t aboutProfiles = 0;
        // Other messages may be logged too, so the lines are filtered before counting.
        for (const std::string& line : capture.lines()) {
            aboutProfiles += line.find("profile name") != std::string::npos ? 1 : 0;
        }
        EXPECT_EQ(aboutProfiles, c.logLines) << c.what;
        EXPECT_TRUE(rest.empty()) << c.what;
    }

    const std::string key(64, 'f');
    KeyValueStore memory("");
    memory.setString("account.key", key);
    memory.setInt("account.uid", 12345678);
    Config config(gamesettings::gameSettingSpecs(table({})));
    config.resolve(&memory, table({}), {});
    std::string all;
    for (const std::string& line : config.describe()) {
        all += line + "\n";
    }
    // The key is masked even when it comes from the settings file, while the uid beside it is
    // printed in full.
    EXPECT_EQ(all.find(key), std::string::npos);
    EXPECT_NE(all.find("account.key = (hidden) (settings file)"), std::string::npos) << all;
    EXPECT_NE(all.find("account.uid = \"12345678\" (settings file)"), std::string::npos) << all;
}

}  // namespace
