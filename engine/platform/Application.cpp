/*
 * Tracks the live application through one static pointer and creates the rendering view at most
 * once per object.
 */
#include "engine/platform/Application.h"

#include "engine/core/Log.h"

namespace engine {
namespace {

Application*& liveApplication() {
    static Application* application = nullptr;
    return application;
}

}  // namespace

Application::Application() {
    if (liveApplication() != nullptr) {
        log("Application: a second application object was created; it replaces the first");
    }
    liveApplication() = this;
}

Application::~Application() {
    // A replaced application may be destroyed after its successor was created; it must not clear
    // the successor's pointer.
    if (liveApplication() == this) {
        liveApplication() = nullptr;
    }
}

Application* Application::getInstance() {
    return liveApplication();
}

bool Application::createRenderView(const std::string& title) {
    if (hasRenderView_) {
        return true;
    }
    // A failed factory leaves hasRenderView_ false, so a later call tries again.
    if (factory_ && !factory_(title, attrs_)) {
        return false;
    }
    markRenderViewCreated(title);
    return true;
}

void Application::markRenderViewCreated(const std::string& title) {
    title_ = title;
    hasRenderView_ = true;
}

}  // namespace engine
