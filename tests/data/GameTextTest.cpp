// The texts the game writes from its code: each catalogue holds every id
// once, with the same "{n}" places in both languages, and the language
// comes from the setting, else from the system's locale.

#include "data/GameText.h"

#include <gtest/gtest.h>

#include <map>
#include <set>
#include <string>

#include "data/GameSettings.h"
#include "data/GameTextCatalogue.h"
#include "engine/core/Log.h"
#include "engine/platform/FileUtils.h"
#include "engine/store/Config.h"
#include "tests/support/EnvTable.h"

namespace {

// Locale variables come from the table, so the language of the machine running the tests cannot
// change a result.
const auto table = mivo::test::envTable;

// Counts the "{n}" marks, going on three characters after each hit: "{n}/{n}" is found at 0 and at
// 4, which gives 2.
int placeholders(const std::string& text) {
    int count = 0;
    for (std::size_t at = text.find("{n}"); at != std::string::npos;
         at = text.find("{n}", at + 3)) {
        ++count;
    }
    return count;
}

TEST(GameText, EachCatalogueHoldsEveryTextOnceWithTheSamePlaceholders) {
    // Count comes after the real ids, so its value is their number.
    const int count = static_cast<int>(TextId::Count);
    std::map<TextId, std::string> zh;
    // Chinese has to come first: it fills zh, which the English pass compares against. In the
    // other order zh[entry.id] would create empty strings and the comparison would mean nothing.
    for (const GameTextCatalogue* catalogue : {&kChineseTexts, &kEnglishTexts}) {
        SCOPED_TRACE(catalogue == &kChineseTexts ? "zh" : "en");
        std::set<TextId> seen;
        // The right number of entries together with no repeated id means that no text is left out.
        ASSERT_EQ(catalogue->count, static_cast<std::size_t>(count));
        for (std::size_t i = 0; i < catalogue->count; ++i) {
            const GameTextEntry& entry = catalogue->entries[i];
            EXPECT_TRUE(seen.insert(entry.id).second) << "id " << static_cast<int>(entry.id);
            // Fatal, because the lines below build a std::string from the pointer.
            ASSERT_NE(entry.text, nullptr);
            EXPECT_STRNE(entry.text, "");
            if (catalogue == &kChineseTexts) {
                zh[entry.id] = entry.text;
            } else {
                EXPECT_EQ(placeholders(entry.text), placeholders(zh[entry.id])) << entry.text;
            }
        }
    }
}

TEST(GameText, FormatFillsTheNumberInTheCurrentLanguage) {
    // The language is shared state that outlasts the test, so each expectation depends on the last
    // setLanguage before it.
    gametext::setLanguage(Language::English);
    EXPECT_EQ(gametext::format(TextId::OnlinePlayers, 12), "12 playing now");
    gametext::setLanguage(Language::Chinese);
    EXPECT_EQ(gametext::format(TextId::OnlinePlayers, 12), "12 人正在玩");
    EXPECT_EQ(gametext::format(TextId::ShareReward, -3), "分享奖励：获得 -3 Nubi");
    // Count names no text and yields an empty string, not a null pointer.
    EXPECT_STREQ(gametext::text(TextId::Count), "");
}

TEST(GameText, TheSettingChoosesElseTheLocale) {
    struct Case {
        const char* what;
        std::map<std::string, std::string> env;
        std::vector<std::string> args;
        Language language;
    };
    // The order is the setting, then LC_ALL, LC_MESSAGES and LANG, with empty variables skipped. A
    // value starting with zh means Chinese, with "_" or "-" after it; C, POSIX or nothing also
    // means Chinese, the game's own language; other locales get English. LC_ALL=de_DE with
    // LANG=zh_CN is therefore English. The setting ignores case, and an unknown one such as "de"
    // leaves the choice to the locale.
    const std::vector<Case> cases = {
        {"nothing: the game's own", {}, {}, Language::Chinese},
        {"C locale", {{"LANG", "C.UTF-8"}}, {}, Language::Chinese},
        {"POSIX", {{"LANG", "POSIX"}}, {}, Language::Chinese},
        {"a Chinese locale", {{"LANG", "zh_TW.UTF-8"}}, {}, Language::Chinese},
        {"an English locale", {{"LANG", "en_GB.UTF-8"}}, {}, Language::English},
        {"another language reads English", {{"LANG", "fr_FR.UTF-8"}}, {}, Language::English},
        {"a browser's", {{"LANG", "zh-CN"}}, {}, Language::Chinese},
        {"LC_ALL before LANG", {{"LC_ALL", "de_DE"}, {"LANG", "zh_CN"}}, {}, Language::English},
        {"LC_MESSAGES before LANG",
         {{"LC_MESSAGES", "zh_CN"}, {"LANG", "en_US"}},
         {},
         Language::Chinese},
        {"an empty LC_ALL is none", {{"LC_ALL", ""}, {"LANG", "en_US"}}, {}, Language::English},
        {"the setting wins", {{"LANG", "zh_CN"}}, {"--language", "EN"}, Language::English},
        {"the variable", {{"MIVO_LANGUAGE", "zh"}, {"LANG", "en_US"}}, {}, Language::Chinese},
        {"a bad setting: the locale", {{"LANG", "en_US"}}, {"--language", "de"}, Language::English},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        auto env = table(c.env);
        engine::Config config(gamesettings::gameSettingSpecs(env));
        // No settings file is given, so a language can come only from the arguments or the table.
        config.resolve(nullptr, env, c.args);
        engine::LogCapture capture;
        EXPECT_EQ(gamesettings::chooseLanguage(config, env), c.language);
    }
}

TEST(GameText, ApplyingEnglishShowsTheEnglishPictures) {
    // One call switches both the texts and the folder whose pictures replace the usual ones.
    gamesettings::applyLanguage(Language::English);
    EXPECT_EQ(gametext::language(), Language::English);
    EXPECT_EQ(engine::FileUtils::getInstance().getOverrideFolder(), "en");
    // Chinese uses no override folder. Going back also keeps English from staying set for tests
    // that run later in this process.
    gamesettings::applyLanguage(Language::Chinese);
    EXPECT_EQ(engine::FileUtils::getInstance().getOverrideFolder(), "");
}

}  // namespace
