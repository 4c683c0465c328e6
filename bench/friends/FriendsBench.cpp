// One refresh of the friends list: copying and sorting the friend table and
// refilling the rows (texts, look, head request), with the row count kept or
// changing by two each time (rows made and dropped at the end).
#include <benchmark/benchmark.h>

#include <memory>

#include "data/QYGameFriendInfoModel.h"
#include "data/QYUserData.h"
#include "engine/backend/headless/HeadlessBackend.h"
#include "engine/base/Director.h"
#include "engine/platform/FileUtils.h"
#include "engine/scene/Scene.h"
#include "friends/QYGameFriendsListLayer.h"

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
    ~Engine() {
        QYUserData::resetUserData();
        engine::Director::getInstance().reset();
    }
    std::unique_ptr<engine::HeadlessBackend> backend;
    engine::Scene* scene = nullptr;
};

void fillTable(int count) {
    QYUserData::resetUserData();
    for (int uid = 1; uid <= count; ++uid) {
        engine::RefPtr<QYGameFriendInfoModel> model = QYGameFriendInfoModel::createShared();
        model->setUid(uid);
        model->setName("好友");
        model->setHeadUrl("nopic");
        model->setLevel(uid % 30 + 1);
        model->setOnlineState(uid % 3);
        QYUserData::insertGameFriend(model.get());
    }
}

// The table keeps its size; its online states move on every refresh.
void refreshInPlace(benchmark::State& state) {
    Engine e;
    fillTable(static_cast<int>(state.range(0)));
    auto* list = QYGameFriendsListLayer::create();
    e.scene->addChild(list);
    list->refreshFriendList();
    int n = 0;
    for (auto _ : state) {
        QYUserData::findGameFriend(n % state.range(0) + 1)->setOnlineState(n % 3);
        ++n;
        list->refreshFriendList();
    }
    benchmark::DoNotOptimize(list->getCells().size());
}
BENCHMARK(refreshInPlace)->Arg(10)->Arg(50)->Arg(200);

// Two friends come and go: two rows made, then two dropped.
void refreshGrowAndShrink(benchmark::State& state) {
    Engine e;
    const int count = static_cast<int>(state.range(0));
    fillTable(count);
    auto* list = QYGameFriendsListLayer::create();
    e.scene->addChild(list);
    list->refreshFriendList();
    int n = 0;
    for (auto _ : state) {
        // The table's change and the frame that drains the dropped rows are
        // not the list's work.
        state.PauseTiming();
        fillTable(n++ % 2 == 0 ? count + 2 : count);
        e.backend->stepFrame(1.0 / 60.0);
        state.ResumeTiming();
        list->refreshFriendList();
    }
    benchmark::DoNotOptimize(list->getCells().size());
}
BENCHMARK(refreshGrowAndShrink)->Arg(10)->Arg(50);

}  // namespace

BENCHMARK_MAIN();
