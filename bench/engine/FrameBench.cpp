// One frame (timers, actions, visit, headless draw) of a scene shaped like a
// match: 70 tiles of 5 sprites each, 70 more sprites, two progress bars,
// three hidden overlays, 70 running actions and a repeating timer.
//
// Allocations are counted by the replaced operator new (CountingNew): the
// "allocs/frame" counter is the number of calls made during the timed
// frames divided by the frames (the scene is built and warmed up first).
#include <benchmark/benchmark.h>

#include "bench/common/CountingNew.h"
#include "bench/common/MatchShapedScene.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"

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
    unsigned long long before = mivo::bench::allocationCount();
    for (auto _ : state) {
        backend.stepFrame();
    }
    unsigned long long news = mivo::bench::allocationCount() - before;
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
