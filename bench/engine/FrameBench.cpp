// One frame (timers, actions, visit, headless draw) of a scene shaped like a
// match: 70 tiles of 5 sprites each, 70 more sprites, two progress bars,
// three hidden overlays, 70 running actions and a repeating timer.
//
// Allocations are counted by replacing the global operator new: the
// "allocs/frame" counter is the number of calls made during the timed
// frames divided by the frames (the scene is built and warmed up first).
#include <benchmark/benchmark.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "engine/actions/Interval.h"
#include "engine/actions/RepeatForever.h"
#include "engine/actions/Sequence.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Layer.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"

namespace {
std::atomic<unsigned long long> gNews{0};
}

// GCC cannot see that these replace the global pair, and warns about
// free() on "new" memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop

namespace {

using namespace engine;

Scene* buildMatchScene() {
    Scene* scene = Scene::create();
    const char* pictures[5] = {"images/tile_64.png", "images/head_80.png", "images/tile_64.png",
                               "images/tile_64.png", "images/tile_64.png"};
    int actions = 0;
    for (int i = 0; i < 70; ++i) {
        Node* tile = Node::create();
        tile->setPosition(60.0f + 85.0f * static_cast<float>(i % 7),
                          200.0f + 85.0f * static_cast<float>(i / 7));
        for (int k = 0; k < 5; ++k) {
            Sprite* s = Sprite::create(pictures[k]);
            s->setVisible(k == 2 || k == 0);  // frame hidden, normal shown, as a tile
            tile->addChild(s, k + 2);
            if (k == 2 && actions < 70) {
                s->runAction(RepeatForever::create(
                    Sequence::create({ScaleTo::create(0.2f, 0.8f), ScaleTo::create(0.2f, 1.0f)})));
                ++actions;
            }
        }
        scene->addChild(tile, 10);
    }
    for (int i = 0; i < 70; ++i) {
        Sprite* s = Sprite::create("images/tile_64.png");
        s->setPosition(10.0f * static_cast<float>(i), 1200.0f);
        s->setOpacity(200);
        scene->addChild(s, 8);
    }
    for (int i = 0; i < 2; ++i) {
        ProgressTimer* bar = ProgressTimer::create(Sprite::create("images/bar_100x40.png"));
        bar->setType(ProgressTimer::Type::Bar);
        bar->setMidpoint(Vec2(0, 0.5f));
        bar->setBarChangeRate(Vec2(1, 0));
        bar->setPercentage(40.0f + 20.0f * static_cast<float>(i));
        bar->setPosition(360, 1100.0f + 60.0f * static_cast<float>(i));
        scene->addChild(bar, 20);
    }
    for (int i = 0; i < 3; ++i) {
        Layer* overlay = Layer::create();
        for (int k = 0; k < 10; ++k) {
            overlay->addChild(Sprite::create("images/head_80.png"));
        }
        overlay->setVisible(false);
        scene->addChild(overlay, 99 + i);
    }
    scene->schedule(
        "schedule_systemAI", [](float) {}, 0.6f);
    return scene;
}

void BM_MatchFrame(benchmark::State& state) {
    Director& director = Director::getInstance();
    director.reset();
    HeadlessBackend backend;
    FileUtils::getInstance().setResourceRoot(MIVO_ENGINE_TEST_DATA);
    director.runWithScene(buildMatchScene());
    for (int i = 0; i < 120; ++i) {  // warm up: capacities settle
        backend.stepFrame();
    }
    unsigned long long before = gNews.load();
    for (auto _ : state) {
        backend.stepFrame();
    }
    unsigned long long news = gNews.load() - before;
    state.counters["allocs/frame"] =
        static_cast<double>(news) / static_cast<double>(state.iterations());
    state.counters["draws"] = static_cast<double>(backend.renderer().drawCount());
    state.counters["actions"] =
        static_cast<double>(director.getActionManager().getNumberOfRunningActions());
    director.reset();
}
BENCHMARK(BM_MatchFrame)->Unit(benchmark::kMicrosecond);

}  // namespace

BENCHMARK_MAIN();
