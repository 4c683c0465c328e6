#pragma once
// QYGameChecker: polls QYNetworkHelper once a second while started and drops
// the connection when the network is gone. One instance, created on first
// use, never destroyed. Main thread only.

#include "engine/scene/Node.h"

class QYGameChecker : public engine::Node {
  public:
    static constexpr const char* kScheduleKey = "DF_QYGameChecker_SCHEDULE_Check_network";

    static QYGameChecker* getInstrins();

    void startNetworkChecker();
    void stopNetworkChecker();

  private:
    QYGameChecker() = default;
    ~QYGameChecker() override = default;
    void checkNetworkTick(float dt);
};
