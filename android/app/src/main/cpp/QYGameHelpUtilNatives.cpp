// The natives of the Java helper class, and the installation of the engine's
// Java bridge when the Java VM loads the game's native library.
//
// MIVO_JNI_PREFIX (for example Java_org_mivo_game_QYGameHelpUtil_) and
// MIVO_JAVA_HELPER_CLASS (org/mivo/game/QYGameHelpUtil) come from the
// build's package setting, so the exported names follow the standard Java
// native-method naming of that class.

#include <jni.h>

#include "engine/backend/jni/JniJavaBridge.h"
#include "services/QYGameHelpUtilForAndroid.h"

#ifndef MIVO_JNI_PREFIX
#error "MIVO_JNI_PREFIX must be defined by the build (the Java package setting)"
#endif
#ifndef MIVO_JAVA_HELPER_CLASS
#error "MIVO_JAVA_HELPER_CLASS must be defined by the build (the Java package setting)"
#endif

#define MIVO_JNI_PASTE(prefix, name) prefix##name
#define MIVO_JNI_EXPAND(prefix, name) MIVO_JNI_PASTE(prefix, name)
#define MIVO_JNI_NAME(name) MIVO_JNI_EXPAND(MIVO_JNI_PREFIX, name)

extern "C" {

JNIEXPORT jint JNI_OnLoad(JavaVM* vm, void* /*reserved*/) {
    JNIEnv* env = nullptr;
    if (vm->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6) != JNI_OK) {
        return JNI_ERR;
    }
    // Lives as long as the process: the bridge is used until the end.
    static auto* bridge = new engine::JniJavaBridge(vm, env, MIVO_JAVA_HELPER_CLASS);
    engine::JavaBridge::install(bridge);
    QYGameHelpUtilForAndroid::setupJavaHelperClass(MIVO_JAVA_HELPER_CLASS);
    return JNI_VERSION_1_6;
}

JNIEXPORT void JNICALL MIVO_JNI_NAME(setLoginUidOfGame)(JNIEnv* /*env*/, jclass /*cls*/, jint uid) {
    QYGameHelpUtilForAndroid::setLoginUidOfGame(static_cast<int>(uid));
}

JNIEXPORT void JNICALL MIVO_JNI_NAME(gameShareSuccessCallback)(JNIEnv* /*env*/, jclass /*cls*/) {
    QYGameHelpUtilForAndroid::gameShareSuccessCallback();
}

}  // extern "C"
