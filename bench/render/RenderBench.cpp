// Frames of match-shaped scenes drawn by the GL renderer into a hidden
// window (SDL's offscreen driver on Mesa where there is no display).
//
// The whole-frame benchmarks ask for a redraw every frame and draw whole
// frames (a still scene would otherwise not be drawn at all); the pulsing
// tile compares a whole redraw with the kept frame's partial one
// ("redrawn": the part of the window drawn again) when one tile of the
// board changes each frame, as a link's burst does.
//
// Counters: "draws" (GL draw calls of the last frame), "renderer_us" (CPU
// time inside GlRenderer::draw: batching and submission, without waiting
// for the GPU), "batch_us" (of which batching), "commands". The benchmark time is the whole frame
// (Director::mainLoop: timers, actions, visit, draw); with /finish:1 it
// also waits for the GPU (llvmpipe rasterises on the CPU, so that part
// measures Mesa, not us).
#include <benchmark/benchmark.h>

#include <functional>
#include <memory>
#include <vector>

#include "bench/common/MatchShapedScene.h"
#include "engine/backend/sdl/SdlTextRasterizer.h"
#include "engine/backend/sdl/SdlWindow.h"
#include "engine/base/Director.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Clock.h"
#include "engine/image/TextureCache.h"
#include "engine/platform/FileUtils.h"
#include "engine/render/TextRasterizer.h"
#include "engine/scene/ClippingNode.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Text.h"

namespace {

using namespace engine;

sdl::SdlWindow* window() {
    static std::unique_ptr<sdl::SdlWindow> instance = [] {
        sdl::SdlWindowOptions options;
        options.hidden = true;
        options.vsync = false;
        auto w = sdl::SdlWindow::create(options);
        TextRasterizer::setInstance(std::make_unique<sdl::SdlTextRasterizer>());
        return w;
    }();
    return instance.get();
}

// The shape of bench/engine's match frame (without its timer).
Scene* engineBenchScene() {
    FileUtils::getInstance().setResourceRoot(MIVO_ENGINE_TEST_DATA);
    return mivo::bench::buildMatchShapedScene();
}

Texture* solid(int w, int h, Color4B c) {
    std::vector<std::uint8_t> px(static_cast<std::size_t>(w) * h * 4);
    for (std::size_t i = 0; i < px.size(); i += 4) {
        px[i] = c.r;
        px[i + 1] = c.g;
        px[i + 2] = c.b;
        px[i + 3] = c.a;
    }
    Image image;
    image.initWithRgba(static_cast<std::uint32_t>(w), static_cast<std::uint32_t>(h), std::move(px));
    return Texture::createWithImage(image);
}

// A board as the game draws it: background, 70 tile boxes and their
// pictures of 10 kinds (separate files, as the game loads them), two
// progress bars, two masked heads, names and counts as text.
Scene* boardScene() {
    FileUtils::getInstance().setResourceRoot(MIVO_RESOURCE_DIR);
    Scene* scene = Scene::create();
    Sprite* background = Sprite::createWithTexture(solid(720, 1280, {30, 60, 90, 255}));
    background->setPosition(360, 640);
    scene->addChild(background);
    static std::vector<RefPtr<Texture>> pictures;
    if (pictures.empty()) {
        for (int i = 0; i < 10; ++i) {
            pictures.emplace_back(
                solid(64, 64, {static_cast<std::uint8_t>(25 * i), 120, 200, 255}));
        }
    }
    Texture* box = solid(80, 80, {240, 240, 230, 255});
    for (int cell = 0; cell < 70; ++cell) {
        Node* tile = Node::create();
        tile->setPosition(90.0f + 90.0f * static_cast<float>(cell % 7),
                          160.0f + 90.0f * static_cast<float>(cell / 7));
        tile->addChild(Sprite::createWithTexture(box));
        tile->addChild(
            Sprite::createWithTexture(pictures[static_cast<std::size_t>((cell * 3) % 10)].get()),
            1);
        scene->addChild(tile, 10);
    }
    Texture* barPicture = solid(300, 24, {90, 220, 60, 255});
    for (int i = 0; i < 2; ++i) {
        ProgressTimer* bar = ProgressTimer::create(Sprite::createWithTexture(barPicture));
        bar->setType(ProgressTimer::Type::Bar);
        bar->setMidpoint(Vec2(0, 0.5f));
        bar->setBarChangeRate(Vec2(1, 0));
        bar->setPercentage(30.0f + 40.0f * static_cast<float>(i));
        bar->setPosition(200.0f + 320.0f * static_cast<float>(i), 1180);
        scene->addChild(bar, 20);
    }
    Texture* mask = solid(80, 80, {255, 255, 255, 255});
    Texture* head = solid(80, 80, {250, 180, 120, 255});
    for (int i = 0; i < 2; ++i) {
        ClippingNode* clip = ClippingNode::create(Sprite::createWithTexture(mask));
        clip->setAlphaThreshold(0.8f);
        clip->setPosition(60.0f + 600.0f * static_cast<float>(i), 1230);
        clip->addChild(Sprite::createWithTexture(head));
        scene->addChild(clip, 30);
        Text* name = Text::create(i == 0 ? "玩家" : "对手", "", 24);
        name->setPosition(Vec2(160.0f + 400.0f * static_cast<float>(i), 1230));
        scene->addChild(name, 30);
    }
    return scene;
}

void runFrames(benchmark::State& state, Scene* (*build)(), bool finish, bool partial,
               const std::function<void(Scene*, int)>& change) {
    sdl::SdlWindow* w = window();
    if (w == nullptr) {
        state.SkipWithError("no GL context");
        return;
    }
    Director& director = Director::getInstance();
    director.reset();
    ManualClock clock;
    director.setClock(&clock);
    director.setRenderer(&w->getRenderer());
    director.setFrameSize(w->getFrameSize());
    director.setDesignResolutionSize(720, 1280, ResolutionPolicy::NoBorder);
    w->getRenderer().setFinishEachFrame(finish);
    w->getRenderer().setPartialRedraw(partial);
    Scene* scene = build();
    director.runWithScene(scene);
    for (int i = 0; i < 30; ++i) {
        director.stepFrame(1.0 / 60.0);
    }
    double rendererMicros = 0.0;
    double batchMicros = 0.0;
    double redrawn = 0.0;
    int frame = 0;
    for (auto _ : state) {
        change(scene, frame++);
        director.stepFrame(1.0 / 60.0);
        rendererMicros += w->getRenderer().lastFrameStats().cpuMicroseconds;
        batchMicros += w->getRenderer().lastFrameStats().batchMicroseconds;
        redrawn += w->getRenderer().lastFrameStats().redrawnFraction;
    }
    state.counters["redrawn"] = redrawn / static_cast<double>(state.iterations());
    const gl::GlFrameStats& stats = w->getRenderer().lastFrameStats();
    state.counters["draws"] = static_cast<double>(stats.drawCalls);
    state.counters["commands"] = static_cast<double>(stats.commands);
    state.counters["renderer_us"] = rendererMicros / static_cast<double>(state.iterations());
    state.counters["batch_us"] = batchMicros / static_cast<double>(state.iterations());
    w->getRenderer().setFinishEachFrame(false);
    w->getRenderer().setPartialRedraw(true);
    director.reset();
    TextureCache::getInstance().removeAllTextures();
    AutoreleasePool::instance().drain();
}

void redrawEveryFrame(Scene*, int) {
    Director::getInstance().setNeedsRedraw();
}

void BM_GlEngineBenchScene(benchmark::State& state) {
    runFrames(state, &engineBenchScene, state.range(0) != 0, false, redrawEveryFrame);
}
void BM_GlBoardScene(benchmark::State& state) {
    runFrames(state, &boardScene, state.range(0) != 0, false, redrawEveryFrame);
}
// One tile of the board scales up and down, frame after frame.
void BM_GlBoardOneTilePulsing(benchmark::State& state) {
    runFrames(state, &boardScene, true, state.range(0) != 0, [](Scene* scene, int frame) {
        Node* tile = nullptr;
        for (Node* child : scene->getChildren()) {
            if (child->getLocalZOrder() == 10) {
                tile = child;  // the last tile
            }
        }
        if (tile != nullptr) {
            tile->setScale(1.0f + 0.02f * static_cast<float>(frame % 10));
        }
    });
}

BENCHMARK(BM_GlEngineBenchScene)->ArgName("finish")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlBoardScene)->ArgName("finish")->Arg(0)->Arg(1)->Unit(benchmark::kMicrosecond);
BENCHMARK(BM_GlBoardOneTilePulsing)
    ->ArgName("partial")
    ->Arg(0)
    ->Arg(1)
    ->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
