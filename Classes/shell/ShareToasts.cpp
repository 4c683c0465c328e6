/*
 * Turns three share notifications into toasts on whatever scene is running. The constructor
 * registers the observers, and each picks the text out of the posted object, has a static function
 * build the wording and shows it. The destructor removes them, so the object must live as long as
 * toasts are wanted. The saved and downloaded toasts share one height, while the grant sits higher
 * and is shown from the main thread.
 */
#include "shell/ShareToasts.h"

#include <cstdlib>
#include <filesystem>

#include "data/GameText.h"
#include "engine/base/Director.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "net/NotificationNames.h"
#include "overlays/QYToastUtil.h"

namespace {

void toast(const std::string& text, float bottom) {
    QYToastUtil::makeTextToast(engine::Director::getInstance().getRunningScene(), text, bottom);
}

std::string homeFolder() {
    const char* home = std::getenv("HOME");
    // Without HOME the result is empty, which savedText() takes as no home to shorten.
    return home != nullptr ? home : "";
}

}  // namespace

ShareToasts::ShareToasts() {
    auto& center = engine::NotificationCenter::getInstance();
    center.addObserver(this, notifications::kSharePictureSaved, [](engine::Ref* object) {
        auto* path = dynamic_cast<engine::TextObject*>(object);
        toast(savedText(path != nullptr ? path->getString() : "", homeFolder()), kSavedBottom);
    });
    center.addObserver(this, notifications::kSharePictureDownloaded, [](engine::Ref* object) {
        auto* name = dynamic_cast<engine::TextObject*>(object);
        toast(downloadedText(name != nullptr ? name->getString() : ""), kSavedBottom);
    });
    center.addObserver(this, notifications::kShareNubiGranted, [](engine::Ref* object) {
        auto* number = dynamic_cast<engine::TextObject*>(object);
        // A grant without a number gets no toast, unlike a missing path or name, which is reported
        // as a failure.
        if (number == nullptr) {
            return;
        }
        const int nubi = std::atoi(number->getString().c_str());
        engine::runOnMainThread([nubi] { toast(grantedText(nubi), kGrantedBottom); });
    });
}

ShareToasts::~ShareToasts() {
    engine::NotificationCenter::getInstance().removeAllObservers(this);
}

std::string ShareToasts::savedText(const std::string& path, const std::string& home) {
    if (path.empty()) {
        return gametext::text(TextId::SharePictureNotSaved);
    }
    const std::filesystem::path file(path);
    const std::string folder = file.parent_path().string();
    // Appended piece by piece, not "…" + …: GCC 12 at -O3 misreports the
    // latter (-Wrestrict).
    std::string text(gametext::text(TextId::SharePictureSavedTo));
    text.append("\n");
    // The slash keeps a neighbour from matching: with home /home/u, the folder /home/u/Pictures
    // becomes ~/Pictures, while /home/u2 is written in full. The home folder itself gives ~, and a
    // home that is empty or / shortens nothing.
    std::string homeSlash(home);
    homeSlash.append("/");
    if (!home.empty() && home != "/" && (folder == home || folder.rfind(homeSlash, 0) == 0)) {
        text.append("~").append(folder, home.size());
    } else {
        text.append(folder);
    }
    text.append("/\n").append(file.filename().string());
    return text;
}

std::string ShareToasts::downloadedText(const std::string& name) {
    if (name.empty()) {
        return gametext::text(TextId::SharePictureNotDownloaded);
    }
    std::string text(gametext::text(TextId::SharePictureDownloaded));
    text.append("\n").append(name);
    return text;
}

std::string ShareToasts::grantedText(int nubi) {
    return gametext::format(TextId::ShareReward, nubi);
}
