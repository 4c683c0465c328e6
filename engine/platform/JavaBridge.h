#pragma once
// JavaBridge: calls from native code into static methods of Java classes.
//
// The engine itself holds no JNI code: the Java side's native library
// installs a JNI implementation (engine/backend/jni/JniJavaBridge.h) when the
// Java VM loads it. Without one (the desktop) every lookup finds nothing, so
// a call into Java simply does not happen.
//
// Usage: look the method up, then call it; the found method holds the local
// reference to its class and releases it when it is destroyed.
//
//     if (auto method = engine::JavaBridge::findStaticMethod(cls, "exitGame", "()V")) {
//         method->callVoid();
//     }
//
// Threads: any thread; a JNI implementation attaches the calling thread to
// the Java VM when it must.

#include <memory>

namespace engine {

/// A static Java method that was found. Calls run on the calling thread.
class JavaStaticMethod {
  public:
    virtual ~JavaStaticMethod() = default;
    /// For a "()V" method.
    virtual void callVoid() = 0;
    /// For a "(I)V" method.
    virtual void callVoid(int argument) = 0;
};

class JavaBridge {
  public:
    virtual ~JavaBridge() = default;

    /// The class by its JNI name ("org/mivo/game/QYGameHelpUtil") and the
    /// method by name and JNI signature; null when the class or method is
    /// missing (any pending Java exception is cleared).
    virtual std::unique_ptr<JavaStaticMethod> find(const char* className, const char* method,
                                                   const char* signature) = 0;

    /// Looks up through the installed bridge; null when none is installed.
    static std::unique_ptr<JavaStaticMethod> findStaticMethod(const char* className,
                                                              const char* method,
                                                              const char* signature);
    /// Installs `bridge` (not owned; null removes it). The Java side's native
    /// library does this when it is loaded.
    static void install(JavaBridge* bridge);
    static JavaBridge* installed();
};

}  // namespace engine
