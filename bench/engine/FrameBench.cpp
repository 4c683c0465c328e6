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

#include "bench/common/MatchShapedScene.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"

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

// The match-shaped scene with the simulated opponent's repeating timer.
Scene* buildMatchScene() {
    Scene* scene = mivo::bench::buildMatchShapedScene();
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
