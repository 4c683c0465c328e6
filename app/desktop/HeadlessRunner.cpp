#include "app/desktop/HeadlessRunner.h"

#include <memory>
#include <thread>

#include "engine/backend/headless/HeadlessRenderer.h"
#include "engine/backend/headless/HeadlessWindow.h"
#include "engine/base/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/net/HttpClient.h"
#include "engine/platform/Application.h"
#include "engine/platform/FramePacer.h"
#include "engine/platform/HeapTrim.h"
#include "engine/store/Config.h"
#ifdef MIVO_DESKTOP_HAVE_CURL
#include "engine/backend/curl/CurlHttpClient.h"
#endif

int runHeadless(engine::Application& app, const engine::Config& config) {
    engine::MainThreadQueue::instance().setMainThread(std::this_thread::get_id());
    // Decoded pictures' buffers go back to the system when freed (no first
    // frame on screen to hurry here).
    engine::keepLargeBlocksMapped();
    engine::Director& director = engine::Director::getInstance();
    engine::HeadlessRenderer renderer;
    // Nothing reads a picture back here, so a drawn picture needs no CPU
    // copy (as on the GPU): memory stays flat as new pictures are shown.
    renderer.setReleasePixelsAfterDraw(true);
    engine::HeadlessWindow window(engine::Size(720, 1280));
    director.setRenderer(&renderer);
    director.setFrameSize(window.getFrameSize());
#ifdef MIVO_DESKTOP_HAVE_CURL
    auto http = std::make_unique<engine::curl::CurlHttpClient>();
    engine::curl::applyHttpSettings(*http, config);
    engine::HttpClient::setInstance(std::move(http));
#else
    (void)config;
    engine::log("mivogame: built without libcurl; head pictures and follow requests fail");
#endif
    app.setGLContextAttrs(app.initGLContextAttrs());
    if (!app.applicationDidFinishLaunching()) {
        engine::log("Application: launching failed; the program ends");
        director.setRenderer(nullptr);
        return 1;
    }
    engine::FramePacer pacer;
    while (!director.isEnding() && window.pollEvents()) {
        director.mainLoop();
        window.present();
        if (director.lastFrameDrew()) {
            director.framePresented();
        }
        pacer.wait(engine::FramePacer::intervalFor(director.getAnimationInterval()));
    }
    // No HTTP answer may arrive into a torn-down scene: the client goes
    // first, then the scenes.
    engine::HttpClient::setInstance(nullptr);
    director.reset();
    engine::AutoreleasePool::instance().drain();
    director.setRenderer(nullptr);
    return 0;
}
