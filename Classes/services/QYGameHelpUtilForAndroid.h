#pragma once
// QYGameHelpUtilForAndroid: the bridge to the Java helper class of the
// Android application.
//
// Outward (main thread): the three requests call static methods of the Java
// helper class through engine::JavaBridge; a method that is not there is not
// called and nothing else happens.
//
// Inward (any thread; the Java side calls them through the exported natives
// of its helper class, and the desktop's sharing uses the same path):
// setLoginUidOfGame and gameShareSuccessCallback.

#include <string>

class QYGameHelpUtilForAndroid {
  public:
    /// Created on the first call, never destroyed; null if it could not be
    /// allocated.
    static QYGameHelpUtilForAndroid* getInstance();

    void shareOfGameCardInfo();
    void shareOfGameDrawCard(int cardNumber);
    void exitGame();

    /// The Java helper class by JNI name ("org/mivo/game/QYGameHelpUtil");
    /// set from the build's package setting when the native library loads.
    /// Any thread, before the first outward call.
    static void setupJavaHelperClass(const std::string& jniClassName);
    static std::string javaHelperClass();

    /// The Java side reports the logged-in user. Uids below 1 are ignored.
    static void setLoginUidOfGame(int uid);
    /// The Java side reports a successful share: asks for the share reward
    /// (20 Nubi) on the main thread.
    static void gameShareSuccessCallback();

  private:
    QYGameHelpUtilForAndroid() = default;
};
