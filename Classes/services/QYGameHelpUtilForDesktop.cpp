/*
 * Turns the game's share requests into picture files on the desktop. A request saves either a
 * screen capture, awaited over the next frames, or a card picture copied from the assets, which is
 * also the fallback when a capture fails. Both routes meet in shared(), which hands the file to
 * the delivery function if one is set and otherwise posts its path, then counts the share and asks
 * for the reward. The capture wait uses one counter and one timer, so only one can be pending.
 */
#include "services/QYGameHelpUtilForDesktop.h"

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <new>
#include <system_error>
#include <vector>

#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/platform/FileUtils.h"
#include "engine/store/AtomicFile.h"
#include "net/NotificationNames.h"
#include "services/QYGameHelpUtilForAndroid.h"

namespace {

// An XDG_DATA_HOME that is not an absolute path is passed over, as the XDG rules ask. HOME comes
// next, and the last resort is a folder relative to the working directory.
std::string defaultShareFolder() {
    const char* dataHome = std::getenv("XDG_DATA_HOME");
    if (dataHome != nullptr && dataHome[0] == '/') {
        return std::string(dataHome) + "/mivogame/shared";
    }
    const char* home = std::getenv("HOME");
    if (home != nullptr && home[0] != '\0') {
        return std::string(home) + "/.local/share/mivogame/shared";
    }
    return "mivogame-shared";
}

// Card numbers start at 1, so index 2 gives card 3. Without an owned card the answer is 1, which
// leaves the fallback a picture to save.
int firstOwnedCard() {
    for (std::size_t k = 0; k < QYUserData::niangCard.size(); ++k) {
        if (QYUserData::niangCard[k].load()) {
            return static_cast<int>(k) + 1;
        }
    }
    return 1;
}

std::string cardPicture(int cardNumber) {
    // The longest int makes a name of 36 characters plus the ending zero, so 64 bytes are enough.
    char name[64];
    std::snprintf(name, sizeof name, "images/sg_niang_card_%d.png", cardNumber);
    return name;
}

}  // namespace

// The allocation is tried once: if it fails, every later call returns null as well.
QYGameHelpUtilForDesktop* QYGameHelpUtilForDesktop::getInstance() {
    static QYGameHelpUtilForDesktop* instance = new (std::nothrow) QYGameHelpUtilForDesktop();
    return instance;
}

void QYGameHelpUtilForDesktop::setupShareFolder(const std::string& folder) {
    folder_ = folder;
}

std::string QYGameHelpUtilForDesktop::shareFolder() const {
    return folder_.empty() ? defaultShareFolder() : folder_;
}

void QYGameHelpUtilForDesktop::setupScreenCapture(ScreenCapture capture) {
    capture_ = std::move(capture);
}

// The time in front keeps repeated shares of one card apart: card-3.png saved at 5000 ms becomes
// 5000-card-3.png.
std::string QYGameHelpUtilForDesktop::newPath(const std::string& fileName) const {
    return shareFolder() + "/" + std::to_string(engine::WallClock::current().milliseconds()) + "-" +
           fileName;
}

void QYGameHelpUtilForDesktop::shareOfGameCardInfo() {
    if (capture_) {
        std::string path = newPath("cards.png");
        std::error_code ignored;
        std::filesystem::create_directories(shareFolder(), ignored);
        // True means only that the capture was asked for; awaitCapture then watches for the file
        // itself.
        if (capture_(path)) {
            awaitCapture(path);
            return;
        }
        engine::log("分享: 截屏失败 %s", path.c_str());
    }
    saveFirstOwnedCard();
}

void QYGameHelpUtilForDesktop::saveFirstOwnedCard() {
    int card = firstOwnedCard();
    saveAsset(cardPicture(card), "card-" + std::to_string(card) + ".png");
}

void QYGameHelpUtilForDesktop::awaitCapture(const std::string& path) {
    // The capture is written while the next frame is drawn: success is
    // reported once the picture is there, not when it was asked for.
    engine::Scheduler& scheduler = engine::Director::getInstance().getScheduler();
    captureFramesLeft_ = kCaptureFrames;
    // A new request drops the wait of an earlier one, whose picture is then not reported even if
    // it is written.
    scheduler.unschedule(this, kCaptureTimer);
    scheduler.schedule(
        this, kCaptureTimer,
        [this, path](float) {
            std::error_code error;
            if (std::filesystem::is_regular_file(path, error)) {
                engine::Director::getInstance().getScheduler().unschedule(this, kCaptureTimer);
                shared(path);
                return;
            }
            // Starting from 3, the file would be looked for three times, and the third miss would
            // end the wait and save a card instead.
            if (--captureFramesLeft_ > 0) {
                return;
            }
            engine::Director::getInstance().getScheduler().unschedule(this, kCaptureTimer);
            engine::log("分享: 截屏失败 %s", path.c_str());
            saveFirstOwnedCard();
        },
        0.0f);
}

void QYGameHelpUtilForDesktop::shareOfGameDrawCard(int cardNumber) {
    // 0 and 11 are both refused. This ends with a log line only, and no notification is posted.
    if (cardNumber < 1 || cardNumber > 10) {
        engine::log("分享: 没有卡牌 %d", cardNumber);
        return;
    }
    saveAsset(cardPicture(cardNumber), "card-" + std::to_string(cardNumber) + ".png");
}

void QYGameHelpUtilForDesktop::exitGame() {
    engine::Director::getInstance().end();
}

// Copies a picture from the assets to the share folder. True means that the file was written, even
// if its delivery in shared() then fails; each failure here posts an empty path.
bool QYGameHelpUtilForDesktop::saveAsset(const std::string& assetName,
                                         const std::string& fileName) {
    std::vector<std::uint8_t> bytes;
    engine::FileError error = engine::FileUtils::getInstance().readFile(assetName, bytes);
    if (error != engine::FileError::None) {
        engine::log("分享: 图片 %s 读取失败 (%s)", assetName.c_str(), engine::fileErrorText(error));
        announce({});
        return false;
    }
    // The error is dropped because a missing folder makes the write below fail, and that failure
    // is logged and announced.
    std::error_code ignored;
    std::filesystem::create_directories(shareFolder(), ignored);
    std::string path = newPath(fileName);
    std::string failure;
    if (!engine::writeFileAtomically(path, std::string(bytes.begin(), bytes.end()), failure)) {
        engine::log("分享: 保存失败 %s", failure.c_str());
        announce({});
        return false;
    }
    shared(path);
    return true;
}

void QYGameHelpUtilForDesktop::shared(const std::string& path) {
    engine::log("分享图片已保存到 %s", path.c_str());
    if (delivery_) {
        const bool delivered = delivery_(path);
        const std::string name = std::filesystem::path(path).filename().string();
        engine::log("分享: %s %s", delivered ? "download of" : "no download of", name.c_str());
        // An empty name tells the listeners that the delivery failed. The RefPtr holds the text
        // until the post has returned.
        engine::RefPtr<engine::TextObject> told =
            engine::TextObject::createShared(delivered ? name : std::string());
        engine::NotificationCenter::getInstance().postNotification(
            notifications::kSharePictureDownloaded, told.get());
        // A picture that was not delivered is neither counted nor rewarded, though its file stays
        // in the share folder.
        if (!delivered) {
            return;
        }
    } else {
        announce(path);
    }
    ++sharedCount_;
    QYGameHelpUtilForAndroid::gameShareSuccessCallback();
}

// Listeners tell the outcome by the text alone: a path for a saved picture, an empty string for a
// failure.
void QYGameHelpUtilForDesktop::announce(const std::string& path) {
    engine::RefPtr<engine::TextObject> saved = engine::TextObject::createShared(path);
    engine::NotificationCenter::getInstance().postNotification(notifications::kSharePictureSaved,
                                                               saved.get());
}
