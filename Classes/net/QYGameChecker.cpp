#include "net/QYGameChecker.h"

#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetworkHelper.h"

namespace {
QYGameChecker* checker = nullptr;
}  // namespace

QYGameChecker* QYGameChecker::getInstrins() {
    if (checker == nullptr) {
        checker = new QYGameChecker();  // the one reference is never given up
    }
    return checker;
}

void QYGameChecker::startNetworkChecker() {
    // The checker is never part of a scene, and a node outside the running
    // scene keeps its timers paused; so its timer goes on the scheduler
    // directly, running.
    engine::Director::getInstance().getScheduler().schedule(
        this, kScheduleKey, [this](float dt) { checkNetworkTick(dt); }, 1.0f,
        engine::Scheduler::kRepeatForever, 0.0f, false);
}

void QYGameChecker::stopNetworkChecker() {
    engine::Director::getInstance().getScheduler().unschedule(this, kScheduleKey);
}

void QYGameChecker::checkNetworkTick(float /*dt*/) {
    if (QYNetworkHelper::checkCurrentNetworkState()) {
        engine::log("检查到 有网络状态");
        return;
    }
    engine::log("检查到 无网络状态");
    QYBNSocketUitl::closeConnect();
}
