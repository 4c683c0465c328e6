// The network checker's timer on the Director's manual clock.

#include "NetFixture.h"
#include "engine/base/Director.h"
#include "net/QYGameChecker.h"
#include "net/QYNetControl.h"

namespace nettest {
namespace {

using Checker = NetFixture;

TEST_F(Checker, TicksEverySecondWhileStartedAndLeavesAPresentNetworkAlone) {
    engine::ManualClock manual;
    engine::Director& director = engine::Director::getInstance();
    director.reset();
    director.setClock(&manual);
    director.stepFrame(0);
    connect();
    QYGameChecker* checker = QYGameChecker::getInstrins();
    ASSERT_EQ(checker, QYGameChecker::getInstrins());
    checker->startNetworkChecker();
    director.advance(0.99);
    EXPECT_FALSE(logs.contains("检查到 有网络状态"));
    // 0.99 + 2.02 makes 3.01 seconds, which takes in the ticks at 1, 2 and 3. Staying a hundredth
    // off the whole seconds keeps rounding from moving a tick across the edge.
    director.advance(2.02);
    int ticks = 0;
    for (const std::string& line : logs.lines()) {
        ticks += line == "检查到 有网络状态" ? 1 : 0;
    }
    EXPECT_EQ(ticks, 3);
    EXPECT_TRUE(QYNetControl::isConnect());
    checker->stopNetworkChecker();
    logs.clear();
    // The lines of the earlier ticks were cleared first, so a hit here could only come from a
    // timer that is still running.
    director.advance(3.0);
    EXPECT_FALSE(logs.contains("检查到 有网络状态"));
    director.reset();
}

}  // namespace
}  // namespace nettest
