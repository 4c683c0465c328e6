/*
 * Forwards each request to the platform class that __ANDROID__ selects at compile time, so both
 * classes must offer these three methods with matching signatures. A request is silently dropped
 * when the platform object is null.
 */
#include "services/QYGameHelpUtil.h"

#include <new>

#include "engine/core/Log.h"

#ifdef __ANDROID__
#include "services/QYGameHelpUtilForAndroid.h"
using QYGameHelpUtilForPlatform = QYGameHelpUtilForAndroid;
#else
#include "services/QYGameHelpUtilForDesktop.h"
using QYGameHelpUtilForPlatform = QYGameHelpUtilForDesktop;
#endif

QYGameHelpUtil* QYGameHelpUtil::getInstance() {
    // The lambda runs once, and its result is kept even if null: after a failed allocation, later
    // calls don't try again.
    static QYGameHelpUtil* instance = [] {
        auto* created = new (std::nothrow) QYGameHelpUtil();
        if (created == nullptr) {
            engine::log("QYGameHelpUtil new Failed,not enoug memory");
        }
        return created;
    }();
    return instance;
}

void QYGameHelpUtil::shareOfGameCardInfo() {
    if (auto* platform = QYGameHelpUtilForPlatform::getInstance()) {
        platform->shareOfGameCardInfo();
    }
}

void QYGameHelpUtil::shareOfGameDrawCard(int cardNumber) {
    if (auto* platform = QYGameHelpUtilForPlatform::getInstance()) {
        platform->shareOfGameDrawCard(cardNumber);
    }
}

void QYGameHelpUtil::exitGame() {
    if (auto* platform = QYGameHelpUtilForPlatform::getInstance()) {
        platform->exitGame();
    }
}
