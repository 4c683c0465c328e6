// The window's title follows the logged-in player: the uid at once, the
// name once the server sent that uid's profile (not the last player's after
// a new login), and the window is told only when the title changes.

#include "app/session/WindowTitle.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"

namespace {

TEST(WindowTitleTest, FollowsTheLoginAndTellsTheWindowOnlyOfChanges) {
    struct Step {
        const char* what;
        int loginUid;
        int profileUid;
        const char* profileName;
        const char* title;
    };
    const std::vector<Step> steps = {
        {"before any login", 0, 0, "", "MivoGame"},
        {"logged in, no profile yet", 1, 0, "", "MivoGame — uid 1"},
        {"the profile came", 1, 1, "小明", "MivoGame — 小明 (uid 1)"},
        {"the same again", 1, 1, "小明", "MivoGame — 小明 (uid 1)"},
        {"a new login, the old profile still held", 2, 1, "小明", "MivoGame — uid 2"},
        {"the new profile", 2, 2, "Mia", "MivoGame — Mia (uid 2)"},
    };
    std::vector<std::string> told;
    WindowTitle title([&told](const std::string& t) { told.push_back(t); });
    std::vector<std::string> changes;
    for (const Step& step : steps) {
        SCOPED_TRACE(step.what);
        QYUserData::loginUid = step.loginUid;
        QYUserData::userInfo->setUid(step.profileUid);
        QYUserData::userInfo->setName(step.profileName);
        title.update();
        EXPECT_EQ(title.current(), step.title);
        if (changes.empty() || changes.back() != step.title) {
            changes.emplace_back(step.title);
        }
    }
    EXPECT_EQ(told, changes);
    QYUserData::loginUid = 0;
    QYUserData::userInfo->setUid(0);
    QYUserData::userInfo->setName("");
}

}  // namespace
