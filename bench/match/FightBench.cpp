// Match figures on the real scenes:
// - RandomMatchFrame / FightFrame: one frame of a running random match and
//   of a running friend fight (headless backend), with the allocations per
//   frame ("allocs/frame", counted by the replaced operator new) —
//   the fight's extra work is its 0.2 s count poll and the counts moving.
// - CountToBar: from a "<#NOW_COUNT#>" written by a loopback server to the
//   friend's bar having moved, in real time: the receive thread, the data
//   holders, the 0.2 s poll and the frame that draws it (frames paced at
//   60 per second of real time). "max_ms" is the worst of the run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <new>
#include <string>
#include <thread>

#include "bench/common/CountingNew.h"
#include "data/QYDataAccess.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/audio/RecordingAudioEngine.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/RefPtr.h"
#include "engine/net/HttpTestDouble.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Sprite.h"
#include "engine/store/KeyValueStore.h"
#include "match/GamePKScene.h"
#include "match/GameScene.h"
#include "net/QYNetControl.h"
#include "tests/support/LoopbackPeer.h"
#include "tests/support/WireBytes.h"

namespace {

using Clock = std::chrono::steady_clock;

using mivo::test::I;
using mivo::test::T;

/// The game's engine on the headless backend, quiet, with the game's files.
struct Engine {
    std::unique_ptr<engine::HeadlessBackend> backend_;
    engine::HeadlessBackend& backend;
    Engine() : backend_(fresh()), backend(*backend_) {
        engine::setLogSink([](const std::string&) {});
        engine::FileUtils::getInstance().setResourceRoot(MIVO_RESOURCE_ROOT);
        engine::AudioEngine::setInstance(std::make_unique<engine::RecordingAudioEngine>());
        engine::HttpClient::setInstance(std::make_unique<engine::HttpTestDouble>());
        engine::KeyValueStore::setInstance(std::make_unique<engine::KeyValueStore>(""));
        engine::MainThreadQueue::instance().setMainThread(std::this_thread::get_id());
        QYUserData::userInfo->setUid(7);
        QYPlayerData::opponentInfo->setUid(9);
        for (auto& p : QYPlayerData::systemAIDifficulty) {
            p = 100;  // the opponent clears on every tick
        }
    }
    /// A backend on a Director reset first (a reset drops the backend's parts).
    static std::unique_ptr<engine::HeadlessBackend> fresh() {
        engine::Director::getInstance().reset();
        return std::make_unique<engine::HeadlessBackend>();
    }
    ~Engine() {
        engine::Director::getInstance().reset();
        engine::MainThreadQueue::instance().clear();
        engine::HttpClient::setInstance(nullptr);
        engine::setLogSink(nullptr);
    }
    void run(engine::Scene* scene) {
        if (scene == nullptr) {
            std::fprintf(stderr, "match_bench: the scene cannot be made\n");
            std::exit(1);
        }
        engine::Director::getInstance().runWithScene(scene);
        backend.stepFrame();
    }
};

template <typename Step>
void measureFrames(benchmark::State& state, Engine& e, Step step) {
    for (int i = 0; i < 120; ++i) {  // warm up: capacities settle
        step(i);
        e.backend.stepFrame();
    }
    const unsigned long long before = mivo::bench::allocationCount();
    int i = 0;
    for (auto _ : state) {
        step(i++);
        e.backend.stepFrame();
    }
    state.counters["allocs/frame"] = static_cast<double>(mivo::bench::allocationCount() - before) /
                                     static_cast<double>(state.iterations());
}

void BM_RandomMatchFrame(benchmark::State& state) {
    Engine e;
    e.run(GameScene::createWithIconCount(10));
    e.backend.advance(3.4);  // the ready-go
    measureFrames(state, e, [](int) {});
}
BENCHMARK(BM_RandomMatchFrame)->Unit(benchmark::kMicrosecond);

void BM_FightFrame(benchmark::State& state) {
    Engine e;
    e.run(GamePKScene::createWithIconCount(10));
    e.backend.advance(0.9);
    QYPlayerData::isReadyOfFriendFightGame = true;
    while (engine::MainThreadQueue::instance().pendingCount() == 0) {
        std::this_thread::yield();
    }
    e.backend.advance(2.6);
    // The friend clears about once a second: the counts move, the poll
    // takes them, the bar follows (held below 35 so that it runs on).
    measureFrames(state, e, [](int frame) {
        QYDataAccess access;
        QYPlayerData::rightCleanCountOfPKGame = (frame / 60) % 34;
    });
}
BENCHMARK(BM_FightFrame)->Unit(benchmark::kMicrosecond);

void BM_CountToBar(benchmark::State& state) {
    Engine e;
    mivo::test::LoopbackPeer server(1);  // one client: the game
    QYNetControl::setupNetworkNotificationSwitch(true);
    if (!QYNetControl::connectServerWithIp("127.0.0.1", server.port(), 7)) {
        state.SkipWithError("no loopback connection");
        return;
    }
    server.accept();
    engine::RefPtr<GamePKScene> fight(GamePKScene::createWithIconCount(10));
    e.run(fight.get());
    e.backend.advance(0.9);
    server.send(T("<#GAME_START#>"));
    while (engine::MainThreadQueue::instance().pendingCount() == 0) {
        std::this_thread::yield();
    }
    e.backend.advance(2.6);
    engine::Sprite* bar = fight->getScreen().rightProgressBar();
    const auto frame = std::chrono::microseconds(16667);
    double worst = 0;
    int count = 0;
    auto nextFrame = Clock::now();
    for (auto _ : state) {
        count = count % 34 + 1;
        const float width = bar->getTextureRect().size.width;
        // The message lands anywhere in the poll's 0.2 s and a frame's time.
        std::this_thread::sleep_for(std::chrono::microseconds(std::rand() % 200000));
        const auto sent = Clock::now();
        server.send(T("<#NOW_COUNT#>") + I(7) + I(0) + I(9) + I(count));
        while (bar->getTextureRect().size.width == width) {
            nextFrame += frame;
            std::this_thread::sleep_until(nextFrame);
            e.backend.stepFrame();
            if (Clock::now() - sent > std::chrono::seconds(2)) {
                state.SkipWithError("the bar did not move");
                break;
            }
        }
        const double seconds = std::chrono::duration<double>(Clock::now() - sent).count();
        worst = std::max(worst, seconds);
        state.SetIterationTime(seconds);
        if (count == 34) {
            QYDataAccess access;  // start over from 0 for the next round
            QYPlayerData::rightCleanCountOfPKGame = 0;
            fight->getBoard().setRightCleanCount(0);
        }
    }
    state.counters["max_ms"] = worst * 1000.0;
    QYNetControl::closeConnect();
    fight.reset();
}
BENCHMARK(BM_CountToBar)->UseManualTime()->Unit(benchmark::kMillisecond)->Iterations(60);

}  // namespace

BENCHMARK_MAIN();
