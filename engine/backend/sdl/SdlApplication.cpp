#include "engine/backend/sdl/SdlApplication.h"

#include <SDL2/SDL.h>

#include <algorithm>
#include <cmath>
#include <memory>
#include <thread>

#include "engine/audio/AudioEngine.h"
#include "engine/backend/curl/CurlHttpClient.h"
#include "engine/backend/sdl/ComposeTable.h"
#include "engine/backend/sdl/SdlAudioEngine.h"
#include "engine/backend/sdl/SdlTextRasterizer.h"
#include "engine/base/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/image/TextureCache.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/FramePacer.h"
#include "engine/platform/HeapTrim.h"
#include "engine/render/GLProgramCache.h"
#include "engine/render/TextRasterizer.h"

namespace engine::sdl {
namespace {

void openDeferredAudio() {
    if (auto* audio = dynamic_cast<SdlAudioEngine*>(&AudioEngine::getInstance())) {
        audio->openDeferredDevice();
    }
}

void startDeferredHttp() {
    if (auto* http = dynamic_cast<curl::CurlHttpClient*>(&HttpClient::getInstance())) {
        http->startDeferred();
    }
}

SdlWindow*& runningWindow() {
    static SdlWindow* window = nullptr;
    return window;
}

/// Owns what runApplication set up, and takes it down in a safe order.
class Session {
  public:
    Session(Application& app, const RunOptions& options) : app_(app), options_(options) {}
    ~Session() { shutdown(); }

    bool openWindow(const std::string& title, const GLContextAttrs& attrs) {
        if (window_) {
            return true;
        }
        SdlWindowOptions windowOptions = options_.window;
        windowOptions.title = title;
        windowOptions.attrs = attrs;
        windowOptions.hidden = windowOptions.hidden || !options_.screenshotPath.empty();
        window_ = SdlWindow::create(windowOptions);
        if (!window_) {
            return false;
        }
        runningWindow() = window_.get();
        Director::getInstance().setRenderer(&window_->getRenderer());
        // Work queued from another thread wakes a loop waiting for events.
        MainThreadQueue::instance().setWakeup(SdlWindow::wakeup());
        window_->setLifecycleHandler([this](LifecycleEvent event) { lifecycle(event); });
        return true;
    }

    void installServices() {
        if (options_.installText) {
            TextRasterizer::setInstance(std::make_unique<SdlTextRasterizer>());
            textInstalled_ = true;
        }
        if (options_.installAudio) {
            auto audio = std::make_unique<SdlAudioEngine>();
            audio->deferDeviceOpening();
            AudioEngine::setInstance(std::move(audio));
            audioInstalled_ = true;
            // The start of the first frame queues the opening for the start
            // of the second, after the first frame is on screen.
            runOnMainThread([] { runOnMainThread(openDeferredAudio); });
        }
        if (options_.installHttp) {
            auto http = std::make_unique<curl::CurlHttpClient>();
            // The first screen's downloads wait for its first frame, as the
            // sound device does: libcurl's load would hold the loader's lock
            // while the GL driver compiles that frame's shaders.
            http->deferStart();
            HttpClient::setInstance(std::move(http));
            httpInstalled_ = true;
            runOnMainThread([] { runOnMainThread(startDeferredHttp); });
        }
    }

    int loop() {
        Director& director = Director::getInstance();
        ManualClock manual;
        bool screenshot = !options_.screenshotPath.empty();
        if (screenshot) {
            director.setClock(&manual);
        }
        double gameTime = 0.0;
        bool requested = false;
        // With vsync the swap already waits; the pacer then only matters for
        // intervals longer than the display's.
        FramePacer pacer;
        while (!director.isEnding()) {
            if (!window_->pollEvents()) {
                break;
            }
            if (!director.isAnimating()) {
                // Background: no frames; wait for the window to come back,
                // looking in on the stopped stages every 0.1 s.
                if (!window_->waitEvents(100)) {
                    break;
                }
                director.mainLoop();
                pacer.restart();
                continue;
            }
            double interval = FramePacer::intervalFor(director.getAnimationInterval());
            if (screenshot) {
                manual.add(interval);
                gameTime += interval;
                if (!requested && gameTime + 1e-9 >= options_.screenshotAfterSeconds) {
                    window_->getRenderer().requestScreenshot(options_.screenshotPath);
                    requested = true;
                }
            }
            director.mainLoop();
            // A frame that drew nothing leaves the window as it is: no swap.
            if (director.lastFrameDrew()) {
                window_->present();
                director.framePresented();
            }
            ++frames_;
            if (requested && !window_->getRenderer().hasPendingScreenshot()) {
                return window_->getRenderer().lastScreenshotOk() ? 0 : 1;
            }
            if (options_.maxFrames != 0 && frames_ >= options_.maxFrames) {
                break;
            }
            if (screenshot) {
                continue;  // the manual clock: no waiting at all
            }
            // Time on a clock moved by hand passes only with frames.
            double idle = director.usesRealClock()
                              ? FramePacer::idleWait(director.secondsUntilNextFrame(), interval)
                              : 0.0;
            if (idle > 0.0) {
                if (!window_->waitEvents(static_cast<int>(std::ceil(idle * 1000.0)))) {
                    break;
                }
                pacer.restart();
            } else {
                pacer.wait(interval);
            }
        }
        return 0;
    }

    void shutdown() {
        if (done_) {
            return;
        }
        done_ = true;
        // Nothing may push to SDL's queue while it goes away.
        MainThreadQueue::instance().setWakeup(nullptr);
        Director& director = Director::getInstance();
        // No answer may arrive after this point: the client cancels its
        // transfers and joins its thread; queued answers find it gone.
        if (httpInstalled_) {
            HttpClient::setInstance(nullptr);
        }
        // Scenes, textures and programs hold GL names: free them while the
        // context lives.
        director.reset();
        AutoreleasePool::instance().drain();
        TextureCache::getInstance().removeAllTextures();
        GLProgramCache::getInstance().clear();
        if (textInstalled_) {
            TextRasterizer::setInstance(nullptr);
        }
        if (audioInstalled_) {
            AudioEngine::getInstance().end();
            AudioEngine::setInstance(nullptr);
        }
        runningWindow() = nullptr;
        if (window_ && options_.windowClosing) {
            options_.windowClosing(window_->placement());
        }
        window_.reset();
        app_.setRenderViewFactory(nullptr);
    }

    bool hasWindow() const { return window_ != nullptr; }

  private:
    void lifecycle(LifecycleEvent event) {
        Director& director = Director::getInstance();
        if (event == LifecycleEvent::EnterBackground) {
            director.stopAnimation();
            app_.applicationDidEnterBackground();
        } else {
            app_.applicationWillEnterForeground();
            // The application restarts the loop; a forgotten call must not
            // leave the window frozen.
            director.startAnimation();
        }
    }

    Application& app_;
    RunOptions options_;
    std::unique_ptr<SdlWindow> window_;
    unsigned long long frames_ = 0;
    bool textInstalled_ = false;
    bool audioInstalled_ = false;
    bool httpInstalled_ = false;
    bool done_ = false;
};

}  // namespace

SdlWindow* currentWindow() {
    return runningWindow();
}

bool requestScreenshot(const std::string& path) {
    SdlWindow* window = runningWindow();
    if (window == nullptr) {
        log("Screenshot: no window runs; '%s' not saved", path.c_str());
        return false;
    }
    window->getRenderer().requestScreenshot(path);
    return true;
}

int runApplication(Application& app, const RunOptions& options) {
    MainThreadQueue::instance().setMainThread(std::this_thread::get_id());
    // Before launching starts any thread: it changes the environment.
    if (!options.window.textInput) {
        skipComposeTable();
    }
    Session session(app, options);
    GLContextAttrs attrs = app.initGLContextAttrs();
    app.setGLContextAttrs(attrs);
    app.setRenderViewFactory([&session](const std::string& title, const GLContextAttrs& a) {
        return session.openWindow(title, a);
    });
    // Until the window opens, the frame is the one it is asked for, so what
    // is made before it (the first screen's pictures, decoded ahead) is
    // made for the size it will be drawn at; the window's own size then
    // replaces it.
    if (!options.window.fullscreen && options.window.width > 0 && options.window.height > 0) {
        const float density = static_cast<float>(std::max(1, options.window.pixelScale));
        Director::getInstance().setFrameSize(
            Size(static_cast<float>(options.window.width) * density,
                 static_cast<float>(options.window.height) * density));
    }
    // Text, sound and HTTP before launching: the first scene uses them.
    session.installServices();
    // Until the first frame is on screen glibc keeps its own large-block
    // threshold: the driver's texture storage then reuses the pages of the
    // decoders' freed buffers (a quicker first draw). From the second frame
    // on, large blocks are mapped alone and the start's free pages go back.
    runOnMainThread([] {
        runOnMainThread([] {
            keepLargeBlocksMapped();
            trimHeap();
        });
    });
    if (!app.applicationDidFinishLaunching()) {
        log("Application: launching failed; the program ends");
        return 1;
    }
    if (!app.hasRenderView()) {
        if (!session.openWindow(options.window.title, attrs)) {
            return 1;
        }
        app.markRenderViewCreated(options.window.title);
    }
    if (!session.hasWindow()) {
        log("Application: no window could be opened; the program ends");
        return 1;
    }
    return session.loop();
}

}  // namespace engine::sdl
