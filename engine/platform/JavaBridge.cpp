/*
 * Forwards static method lookups to the one bridge whose pointer is held in a process-wide atomic.
 */
#include "engine/platform/JavaBridge.h"

#include <atomic>

namespace engine {

namespace {
std::atomic<JavaBridge*> g_bridge{nullptr};
}  // namespace

std::unique_ptr<JavaStaticMethod> JavaBridge::findStaticMethod(const char* className,
                                                               const char* method,
                                                               const char* signature) {
    // Loaded once, so the null check and the call use the same pointer even if install() runs in
    // between.
    JavaBridge* bridge = g_bridge.load();
    if (bridge == nullptr || className == nullptr || method == nullptr || signature == nullptr) {
        return nullptr;
    }
    return bridge->find(className, method, signature);
}

void JavaBridge::install(JavaBridge* bridge) {
    g_bridge.store(bridge);
}

JavaBridge* JavaBridge::installed() {
    return g_bridge.load();
}

}  // namespace engine
