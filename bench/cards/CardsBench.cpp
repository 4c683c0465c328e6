// One step of the card carousels: the pass over ten cards with their wrap,
// nearness and look (opacity, z-order, and in the lobby tilt and arc).
#include <benchmark/benchmark.h>

#include <memory>

#include "cards/QYNiangCardInfoShowLayer.h"
#include "cards/QYVovodOvuvEhowLayer.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"

namespace {

struct Engine {
    Engine() {
        engine::Director::getInstance().reset();
        backend = std::make_unique<engine::HeadlessBackend>();
        engine::FileUtils::getInstance().setResourceRoot(MIVO_RESOURCE_ROOT);
        scene = engine::Scene::create();
        engine::Director::getInstance().runWithScene(scene);
        backend->stepFrame(1.0 / 60.0);
    }
    ~Engine() { engine::Director::getInstance().reset(); }
    std::unique_ptr<engine::HeadlessBackend> backend;
    engine::Scene* scene = nullptr;
};

// A glide that never ends: the speed alternates so the ring keeps turning
// and wrapping at both ends.
void lobbyGlideStep(benchmark::State& state) {
    Engine e;
    auto* lobby = QYVovodOvuvEhowLayer::create();
    e.scene->addChild(lobby);
    CardRing& ring = lobby->getRing();
    int n = 0;
    for (auto _ : state) {
        ring.setSpeed((n++ / 40) % 2 == 0 ? 30.0f : -30.0f);
        lobby->updateMove();
    }
    benchmark::DoNotOptimize(ring.currentIndex());
}
BENCHMARK(lobbyGlideStep);

void pageSnapStep(benchmark::State& state) {
    Engine e;
    auto* page = QYNiangCardInfoShowLayer::create();
    e.scene->addChild(page);
    int reported = 0;
    page->setupChangeIndexCallback([&](int index) { reported += index; });
    CardRing& ring = page->getRing();
    int n = 0;
    for (auto _ : state) {
        if (!ring.isMoving()) {
            ring.setSpeed((n++ % 2) == 0 ? 30.0f : -30.0f);
            ring.setMoving(true);
        }
        page->updateMove();
    }
    benchmark::DoNotOptimize(reported);
}
BENCHMARK(pageSnapStep);

void lobbyDragMove(benchmark::State& state) {
    Engine e;
    auto* lobby = QYVovodOvuvEhowLayer::create();
    e.scene->addChild(lobby);
    int n = 0;
    for (auto _ : state) {
        lobby->setCardPosition((n++ / 40) % 2 == 0 ? 17.0f : -17.0f);
    }
}
BENCHMARK(lobbyDragMove);

}  // namespace

BENCHMARK_MAIN();
