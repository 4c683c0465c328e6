/*
 * Runs one application in the page: a Session owns the canvas window and installs the services,
 * and the browser's animation callback drives it frame by frame. runApplication builds the
 * session, lets the application launch and then returns, so later work happens in frame() and in
 * lifecycle events. Once the Director is ending, the next callback runs shutdown() instead of a
 * frame. The session sits in a function-local static, because the callbacks outlive the call that
 * started them.
 */
#include "engine/backend/web/WebApplication.h"

#include <emscripten/emscripten.h>

#include <memory>
#include <thread>

#include "engine/audio/AudioEngine.h"
#include "engine/backend/web/WebAudioEngine.h"
#include "engine/backend/web/WebHttpClient.h"
#include "engine/backend/web/WebPlatformEvents.h"
#include "engine/backend/web/WebTextRasterizer.h"
#include "engine/backend/web/WebWindow.h"
#include "engine/base/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/image/TextureCache.h"
#include "engine/net/HttpClient.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/TextRasterizer.h"

namespace engine::web {
namespace {

class Session {
  public:
    Session(Application& app, RunOptions options) : app_(app), options_(std::move(options)) {}

    // Reached from the render view factory during launching or from runApplication afterwards; a
    // second call finds the window and keeps it.
    bool openWindow() {
        if (window_) {
            return true;
        }
        window_ = WebWindow::create(options_.canvas);
        if (!window_) {
            return false;
        }
        Director::getInstance().setRenderer(&window_->getRenderer());
        window_->setLifecycleHandler([this](LifecycleEvent event) { lifecycle(event); });
        return true;
    }

    // Runs before applicationDidFinishLaunching(), so launching code can already use text, sound
    // and HTTP.
    void installServices() {
        TextRasterizer::setInstance(std::make_unique<WebTextRasterizer>());
        AudioEngine::setInstance(std::make_unique<WebAudioEngine>());
        HttpClient::setInstance(std::make_unique<WebHttpClient>());
        PlatformEvents::setCurrent(&events_);
    }

    bool hasWindow() const { return window_ != nullptr; }
    WebWindow* window() const { return window_.get(); }

    void frame(double nowMs) {
        Director& director = Director::getInstance();
        if (director.isEnding()) {
            shutdown();
            return;
        }
        if (!director.isAnimating()) {
            director.mainLoop();  // only the stopped stages run
            return;
        }
        // requestAnimationFrame runs at the display's rate; frames at a
        // longer animation interval skip callbacks.
        double intervalMs = director.getAnimationInterval() * 1000.0;
        // The 2 ms of slack absorb callback jitter. At 30 frames a second the interval is 33.3 ms
        // and the threshold 31.3: on a 60 Hz display the callback after 16.7 ms is skipped and the
        // one near 33.3 runs, where without slack one at 33.2 would be skipped until about 50. A
        // negative lastFrameMs_ means there is no earlier frame to measure from.
        if (lastFrameMs_ >= 0 && nowMs - lastFrameMs_ < intervalMs - 2.0) {
            return;
        }
        lastFrameMs_ = nowMs;
        window_->updateFrameSize();
        director.mainLoop();
        if (options_.afterFrame) {
            options_.afterFrame();
        }
    }

    void shutdown() {
        if (done_) {
            return;
        }
        done_ = true;
        emscripten_cancel_main_loop();
        // No answer may arrive after this point.
        HttpClient::setInstance(nullptr);
        Director& director = Director::getInstance();
        director.reset();
        // Objects left in the pool may still hold textures, so they go before the caches are
        // emptied.
        AutoreleasePool::instance().drain();
        TextureCache::getInstance().removeAllTextures();
        GLProgramCache::getInstance().clear();
        TextRasterizer::setInstance(nullptr);
        AudioEngine::getInstance().end();
        AudioEngine::setInstance(nullptr);
        window_.reset();
        app_.setRenderViewFactory(nullptr);
        log("Web: the program has ended");
        if (options_.onEnd) {
            options_.onEnd();
        }
    }

  private:
    // Both application hooks run while the animation is stopped: it stops before the background
    // hook and starts again after the foreground one. Resetting lastFrameMs_ lets the first frame
    // after the return run at once.
    void lifecycle(LifecycleEvent event) {
        Director& director = Director::getInstance();
        if (event == LifecycleEvent::EnterBackground) {
            director.stopAnimation();
            app_.applicationDidEnterBackground();
        } else {
            app_.applicationWillEnterForeground();
            director.startAnimation();
            lastFrameMs_ = -1;
        }
    }

    Application& app_;
    RunOptions options_;
    std::unique_ptr<WebWindow> window_;
    WebPlatformEvents events_;
    double lastFrameMs_ = -1;
    bool done_ = false;
};

// The page lives as long as the program; so does its one session.
std::unique_ptr<Session>& running() {
    static std::unique_ptr<Session> session;
    return session;
}

void frameCallback(void*) {
    if (running()) {
        running()->frame(emscripten_get_now());
    }
}

}  // namespace

WebWindow* currentWindow() {
    return running() ? running()->window() : nullptr;
}

bool runApplication(Application& app, const RunOptions& options) {
    MainThreadQueue::instance().setMainThread(std::this_thread::get_id());
    running() = std::make_unique<Session>(app, options);
    Session& session = *running();
    GLContextAttrs attrs = app.initGLContextAttrs();
    app.setGLContextAttrs(attrs);
    // The factory captures the session by reference, so shutdown() removes it again.
    app.setRenderViewFactory(
        [&session](const std::string&, const GLContextAttrs&) { return session.openWindow(); });
    session.installServices();
    if (!app.applicationDidFinishLaunching()) {
        log("Application: launching failed; the program ends");
        return false;
    }
    if (!app.hasRenderView()) {
        if (!session.openWindow()) {
            return false;
        }
        app.markRenderViewCreated("MivoGame");
    }
    // The application can report a render view although no window was opened; frame() uses window_
    // unchecked, so the loop must not start then.
    if (!session.hasWindow()) {
        log("Application: no canvas could be used; the program ends");
        return false;
    }
    // 0: the browser's animation frames; no simulated infinite loop, so the
    // caller returns and the page's event loop runs.
    emscripten_set_main_loop_arg(frameCallback, nullptr, 0, 0);
    return true;
}

}  // namespace engine::web
