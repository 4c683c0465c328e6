/*
 * Carries requests out to static Java methods and takes two reports back in. Each outward call
 * looks its method up afresh by the stored class name, so setupJavaHelperClass has to run before
 * it. The inward calls may come from other threads: the login report changes shared player data
 * inside a QYDataAccess scope, and the share report moves itself to the main thread.
 */
#include "services/QYGameHelpUtilForAndroid.h"

#include <mutex>
#include <new>

#include "data/QYDataAccess.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/platform/JavaBridge.h"
#include "net/QYNetControl.h"

namespace {

constexpr int kShareRewardNubi = 20;

// The mutex and the name are allocated on first use and never freed, so they remain usable while
// other static objects are being destroyed at exit.
std::mutex& classMutex() {
    static auto* mutex = new std::mutex();
    return *mutex;
}
std::string& helperClass() {
    static auto* name = new std::string();
    return *name;
}

}  // namespace

QYGameHelpUtilForAndroid* QYGameHelpUtilForAndroid::getInstance() {
    static QYGameHelpUtilForAndroid* instance = [] {
        auto* created = new (std::nothrow) QYGameHelpUtilForAndroid();
        if (created == nullptr) {
            engine::log("QYGameHelpUtilForAndroid new Failed,not enoug memory");
        }
        return created;
    }();
    return instance;
}

void QYGameHelpUtilForAndroid::setupJavaHelperClass(const std::string& jniClassName) {
    std::lock_guard<std::mutex> lock(classMutex());
    helperClass() = jniClassName;
}

// Returns a copy made under the lock, so the caller's string is unaffected by a later
// setupJavaHelperClass.
std::string QYGameHelpUtilForAndroid::javaHelperClass() {
    std::lock_guard<std::mutex> lock(classMutex());
    return helperClass();
}

void QYGameHelpUtilForAndroid::shareOfGameCardInfo() {
    auto method = engine::JavaBridge::findStaticMethod(javaHelperClass().c_str(),
                                                       "shareOfGameCardInfo", "()V");
    if (method) {
        engine::log("游戏主界面内的分享按钮的点击相关操作 方法存在");
        method->callVoid();
    }
}

void QYGameHelpUtilForAndroid::shareOfGameDrawCard(int cardNumber) {
    auto method = engine::JavaBridge::findStaticMethod(javaHelperClass().c_str(),
                                                       "shareOfGameDrawCard", "(I)V");
    if (method) {
        engine::log("游戏中 抽卡分享按钮的点击相关操作 方法存在");
        method->callVoid(cardNumber);
    }
}

void QYGameHelpUtilForAndroid::exitGame() {
    auto method =
        engine::JavaBridge::findStaticMethod(javaHelperClass().c_str(), "exitGame", "()V");
    if (method) {
        engine::log("退出游戏的相关操作 方法存在");
        method->callVoid();
    }
}

void QYGameHelpUtilForAndroid::setLoginUidOfGame(int uid) {
    if (uid < 1) {
        return;
    }
    // Both flags are copied inside the scope and logged after it, so the log shows the values from
    // before this call. Starting from first = true and notify = false, the first login logs 1 and
    // 0 and requests no reset; the second logs 0 and 0 and sets the reset flag; a third logs 0 and
    // 1 if nothing has cleared it.
    bool first;
    bool notify;
    {
        QYDataAccess access;
        QYUserData::loginUid = uid;
        QYUserData::userInfo->setUid(uid);
        first = QYPlayerData::isFirstStartGameActivity.load();
        notify = QYPlayerData::isNotifyResetScene.load();
        if (first) {
            QYPlayerData::isFirstStartGameActivity = false;
        } else {
            // The lobby resets itself (and logs in with the new uid) when the
            // application next comes to the foreground.
            QYPlayerData::isNotifyResetScene = true;
        }
    }
    engine::log("设置了登录UID = %d", uid);
    engine::log("%d  ---  %d ", first ? 1 : 0, notify ? 1 : 0);
}

void QYGameHelpUtilForAndroid::gameShareSuccessCallback() {
    engine::log("分享成功");
    // Requests are written only on the main thread, so that this one never
    // interleaves with another message.
    if (engine::MainThreadQueue::instance().isMainThread()) {
        QYNetControl::requestGetNubi(kShareRewardNubi);
    } else {
        // The lambda captures nothing, so it depends on no object still being alive when the main
        // thread runs it.
        engine::runOnMainThread([] { QYNetControl::requestGetNubi(kShareRewardNubi); });
    }
}
