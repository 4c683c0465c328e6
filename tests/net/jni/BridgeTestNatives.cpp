// Natives of the JVM-driven bridge test (BridgeTest.java): a tiny loopback
// peer, the game's connection, the main thread's queue and the holders, so
// that the Java side can drive and check both directions.

#include <jni.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <string>
#include <thread>

#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "net/QYNetControl.h"
#include "services/QYGameHelpUtilForAndroid.h"
#include "tests/support/LoopbackPeer.h"

namespace {

// Every reading a second after the previous one: each queued heartbeat is
// stale when the main thread runs it, so the peer sees only the requests.
class StaleWallClock final : public engine::WallClock {
  public:
    // fetch_add returns the value before the addition, so the first reading is the start value and
    // each later one is 1000 ms more, no matter how little real time has passed.
    std::int64_t milliseconds() const override { return now_.fetch_add(1000); }

  private:
    // Mutable because reading the clock is const yet moves it on, and atomic so that readings from
    // several threads still get distinct values.
    mutable std::atomic<std::int64_t> now_{1700000000000};
};

std::unique_ptr<mivo::test::LoopbackPeer> g_peer;
// Null until becomeMainThread has run, which is why the log functions check it. It is created once
// and kept for the rest of the process.
engine::LogCapture* g_logs = nullptr;

std::string readPeer(std::size_t count, int timeoutMs) {
    return g_peer ? g_peer->read(count, std::chrono::milliseconds(timeoutMs)) : std::string();
}

}  // namespace

extern "C" {

// Has to run on the thread that will play the main thread, since it registers its caller. Further
// calls may move that role to another thread but keep the first log capture and clock, so no
// captured lines are lost.
JNIEXPORT void JNICALL Java_BridgeTest_becomeMainThread(JNIEnv*, jclass) {
    engine::MainThreadQueue::instance().setMainThread(std::this_thread::get_id());
    if (g_logs == nullptr) {
        g_logs = new engine::LogCapture();
        engine::WallClock::setCurrent(new StaleWallClock());
    }
}

JNIEXPORT jint JNICALL Java_BridgeTest_runMainThread(JNIEnv*, jclass) {
    return static_cast<jint>(engine::MainThreadQueue::instance().runPending());
}

// The characters belong to the VM and are given back after the search, so the answer is worked out
// first. Without a capture the answer is false.
JNIEXPORT jboolean JNICALL Java_BridgeTest_logContains(JNIEnv* env, jclass, jstring text) {
    const char* chars = env->GetStringUTFChars(text, nullptr);
    bool found = g_logs != nullptr && g_logs->contains(chars);
    env->ReleaseStringUTFChars(text, chars);
    return found ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_BridgeTest_clearLog(JNIEnv*, jclass) {
    if (g_logs != nullptr) {
        g_logs->clear();
    }
}

JNIEXPORT jboolean JNICALL Java_BridgeTest_connectToPeer(JNIEnv*, jclass, jint uid) {
    g_peer = std::make_unique<mivo::test::LoopbackPeer>(1);
    if (!g_peer->listening() ||
        !QYNetControl::connectServerWithIp("127.0.0.1", g_peer->port(), uid)) {
        return JNI_FALSE;
    }
    return g_peer->accept() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_BridgeTest_disconnect(JNIEnv*, jclass) {
    QYNetControl::closeConnect();
    g_peer.reset();
}

// The next `expected.length` bytes the peer receives (waits at most 2 s);
// with an empty array, whether nothing arrives within 20 ms.
JNIEXPORT jboolean JNICALL Java_BridgeTest_peerReceives(JNIEnv* env, jclass, jbyteArray expected) {
    jsize n = env->GetArrayLength(expected);
    if (n == 0) {
        // A single byte is enough to prove that something was sent. If one does arrive it is
        // consumed, and later comparisons on this connection start after it.
        return readPeer(1, 20).empty() ? JNI_TRUE : JNI_FALSE;
    }
    // The string must have its full size before the copy, because GetByteArrayRegion writes into
    // the buffer and doesn't make it grow.
    std::string want(static_cast<std::size_t>(n), '\0');
    env->GetByteArrayRegion(expected, 0, n, reinterpret_cast<jbyte*>(want.data()));
    std::string got = readPeer(want.size(), 2000);
    // A short read after a timeout gives a string of another length and so counts as a mismatch.
    return got == want ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT jint JNICALL Java_BridgeTest_loginUid(JNIEnv*, jclass) {
    return QYUserData::loginUid.load();
}
// The uid is kept in the profile as well as in loginUid. Each has its own native so that the Java
// side can check them separately.
JNIEXPORT jint JNICALL Java_BridgeTest_userInfoUid(JNIEnv*, jclass) {
    return QYUserData::userInfo->getUid();
}
JNIEXPORT jboolean JNICALL Java_BridgeTest_isFirstStartGameActivity(JNIEnv*, jclass) {
    return QYPlayerData::isFirstStartGameActivity.load() ? JNI_TRUE : JNI_FALSE;
}
JNIEXPORT jboolean JNICALL Java_BridgeTest_isNotifyResetScene(JNIEnv*, jclass) {
    return QYPlayerData::isNotifyResetScene.load() ? JNI_TRUE : JNI_FALSE;
}

JNIEXPORT void JNICALL Java_BridgeTest_useHelperClass(JNIEnv* env, jclass, jstring name) {
    const char* chars = env->GetStringUTFChars(name, nullptr);
    // The characters are valid only until the release on the next line, so nothing may hold on to
    // this pointer after the call.
    QYGameHelpUtilForAndroid::setupJavaHelperClass(chars);
    env->ReleaseStringUTFChars(name, chars);
}
JNIEXPORT jstring JNICALL Java_BridgeTest_helperClass(JNIEnv* env, jclass) {
    // NewStringUTF makes a Java string of its own from the characters, so the C++ string only has
    // to last until the end of this statement.
    return env->NewStringUTF(QYGameHelpUtilForAndroid::javaHelperClass().c_str());
}

JNIEXPORT void JNICALL Java_BridgeTest_shareOfGameCardInfo(JNIEnv*, jclass) {
    QYGameHelpUtilForAndroid::getInstance()->shareOfGameCardInfo();
}
JNIEXPORT void JNICALL Java_BridgeTest_shareOfGameDrawCard(JNIEnv*, jclass, jint card) {
    QYGameHelpUtilForAndroid::getInstance()->shareOfGameDrawCard(card);
}
JNIEXPORT void JNICALL Java_BridgeTest_exitGame(JNIEnv*, jclass) {
    QYGameHelpUtilForAndroid::getInstance()->exitGame();
}
// The same request from a thread that native code started (attached to the
// VM on the way, detached when it ends).
JNIEXPORT void JNICALL Java_BridgeTest_shareOfGameDrawCardFromNativeThread(JNIEnv*, jclass,
                                                                           jint card) {
    // The new thread is unknown to the VM when it starts, which is the case to test. The join
    // keeps the Java call waiting until the request is through, and a std::thread destroyed
    // without it would end the process.
    std::thread([card] {
        QYGameHelpUtilForAndroid::getInstance()->shareOfGameDrawCard(card);
    }).join();
}

}  // extern "C"
