#include "app/session/WindowTitle.h"

#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"

std::string WindowTitle::titleFor(const std::string& name, int uid) {
    std::string title = "MivoGame";
    if (uid <= 0) {
        return title;
    }
    const std::string who = "uid " + std::to_string(uid);
    return title + " — " + (name.empty() ? who : name + " (" + who + ")");
}

void WindowTitle::update() {
    const int uid = QYUserData::loginUid.load();
    // The profile is of the last uid the server answered for: after a new
    // login its name is another player's until the new answer comes.
    const bool profileOfThisUid = QYUserData::userInfo->getUid() == uid;
    std::string title = titleFor(profileOfThisUid ? QYUserData::userInfo->getName() : "", uid);
    if (title == title_) {
        return;
    }
    title_ = std::move(title);
    if (setter_) {
        setter_(title_);
    }
}
