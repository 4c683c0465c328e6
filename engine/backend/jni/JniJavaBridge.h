#pragma once
// JniJavaBridge: the JavaBridge on JNI. Header only, so that the engine
// library builds without a JDK: only the Java side's native library (which
// has the JNI headers) includes it, from its JNI_OnLoad.
//
// Class lookup: FindClass on the calling thread, and if that fails (a thread
// attached from native code sees only the system class loader) through the
// class loader of the class given at creation, which is the application's.

#include <jni.h>

#include <memory>
#include <string>

#include "engine/platform/JavaBridge.h"

namespace engine {

class JniJavaBridge final : public JavaBridge {
  public:
    /// From JNI_OnLoad: `env` belongs to the loading thread, `anchorClass`
    /// (JNI name) is a class of the application whose loader finds the rest.
    JniJavaBridge(JavaVM* vm, JNIEnv* env, const char* anchorClass) : vm_(vm) {
        jclass anchor = env->FindClass(anchorClass);
        if (anchor == nullptr) {
            env->ExceptionClear();
            return;
        }
        jclass classClass = env->FindClass("java/lang/Class");
        jmethodID getLoader =
            env->GetMethodID(classClass, "getClassLoader", "()Ljava/lang/ClassLoader;");
        jobject loader = env->CallObjectMethod(anchor, getLoader);
        if (!env->ExceptionCheck() && loader != nullptr) {
            loader_ = env->NewGlobalRef(loader);
            jclass loaderClass = env->FindClass("java/lang/ClassLoader");
            loadClass_ =
                env->GetMethodID(loaderClass, "loadClass", "(Ljava/lang/String;)Ljava/lang/Class;");
            env->DeleteLocalRef(loaderClass);
        }
        env->ExceptionClear();
        if (loader != nullptr) {
            env->DeleteLocalRef(loader);
        }
        env->DeleteLocalRef(classClass);
        env->DeleteLocalRef(anchor);
    }
    ~JniJavaBridge() override {
        if (JNIEnv* env = environment(); env != nullptr && loader_ != nullptr) {
            env->DeleteGlobalRef(loader_);
        }
    }
    JniJavaBridge(const JniJavaBridge&) = delete;
    JniJavaBridge& operator=(const JniJavaBridge&) = delete;

    std::unique_ptr<JavaStaticMethod> find(const char* className, const char* method,
                                           const char* signature) override {
        JNIEnv* env = environment();
        if (env == nullptr) {
            return nullptr;
        }
        jclass cls = findClass(env, className);
        if (cls == nullptr) {
            return nullptr;
        }
        jmethodID id = env->GetStaticMethodID(cls, method, signature);
        if (id == nullptr) {
            env->ExceptionClear();
            env->DeleteLocalRef(cls);
            return nullptr;
        }
        return std::make_unique<Method>(env, cls, id);
    }

    /// The calling thread's JNIEnv, attaching the thread if it is not yet.
    JNIEnv* environment() const {
        JNIEnv* env = nullptr;
        jint status = vm_->GetEnv(reinterpret_cast<void**>(&env), JNI_VERSION_1_6);
        if (status == JNI_EDETACHED) {
            if (vm_->AttachCurrentThread(reinterpretEnv(&env), nullptr) != JNI_OK) {
                return nullptr;
            }
            // A thread that native code attached is detached when it ends (a
            // thread that ends attached is an error to the VM).
            static thread_local Detacher detacher;
            detacher.vm = vm_;
        } else if (status != JNI_OK) {
            return nullptr;
        }
        return env;
    }

  private:
    struct Detacher {
        JavaVM* vm = nullptr;
        ~Detacher() {
            if (vm != nullptr) {
                vm->DetachCurrentThread();
            }
        }
    };

    class Method final : public JavaStaticMethod {
      public:
        Method(JNIEnv* env, jclass cls, jmethodID id) : env_(env), class_(cls), id_(id) {}
        ~Method() override { env_->DeleteLocalRef(class_); }
        Method(const Method&) = delete;
        Method& operator=(const Method&) = delete;

        void callVoid() override {
            env_->CallStaticVoidMethod(class_, id_);
            clearException();
        }
        void callVoid(int argument) override {
            env_->CallStaticVoidMethod(class_, id_, static_cast<jint>(argument));
            clearException();
        }

      private:
        // A Java exception must not stay pending in native code.
        void clearException() {
            if (env_->ExceptionCheck()) {
                env_->ExceptionDescribe();
                env_->ExceptionClear();
            }
        }

        JNIEnv* env_;
        jclass class_;
        jmethodID id_;
    };

    // AttachCurrentThread takes void** on some JDKs and JNIEnv** on Android.
#ifdef __ANDROID__
    static JNIEnv** reinterpretEnv(JNIEnv** env) {
        return env;
    }
#else
    static void** reinterpretEnv(JNIEnv** env) {
        return reinterpret_cast<void**>(env);
    }
#endif

    jclass findClass(JNIEnv* env, const char* className) const {
        jclass cls = env->FindClass(className);
        if (cls != nullptr) {
            return cls;
        }
        env->ExceptionClear();
        if (loader_ == nullptr) {
            return nullptr;
        }
        std::string dotted(className);
        for (char& c : dotted) {
            if (c == '/') {
                c = '.';
            }
        }
        jstring name = env->NewStringUTF(dotted.c_str());
        auto found = static_cast<jclass>(env->CallObjectMethod(loader_, loadClass_, name));
        env->DeleteLocalRef(name);
        if (env->ExceptionCheck()) {
            env->ExceptionClear();
            return nullptr;
        }
        return found;
    }

    JavaVM* vm_;
    jobject loader_ = nullptr;
    jmethodID loadClass_ = nullptr;
};

}  // namespace engine
