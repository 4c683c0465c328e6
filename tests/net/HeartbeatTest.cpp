// Heartbeats: queued at once by the heartbeat thread, sent by the main thread
// when they waited less than half a second, dropped otherwise.

#include "NetFixture.h"
#include "engine/core/MainThread.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetControl.h"

namespace nettest {
namespace {

class Heartbeat : public NetFixture {
  protected:
    // Connects with the clock fixed at `queuedMs`, so the first heartbeat
    // (queued at once) carries that time; returns when it is queued.
    void connectWithQueuedHeartbeat(std::int64_t queuedMs) {
        clock.setFixed(queuedMs);
        engine::MainThreadQueue::instance().clear();
        connect();
        ASSERT_TRUE(
            eventually([] { return engine::MainThreadQueue::instance().pendingCount() > 0; }));
        EXPECT_TRUE(logs.contains("开启心跳线程 ===="));
    }
};

TEST_F(Heartbeat, SentWhenTheMainThreadRunsItWithinHalfASecond) {
    connectWithQueuedHeartbeat(1000000);
    clock.setFixed(1000000 + 490);
    engine::MainThreadQueue::instance().runPending();
    clock.setStepping();
    QYNetControl::requestUserInfo();
    EXPECT_TRUE(peer.expect(T("<-jump->") + T("<#GET_USER_INFO#>")));
    EXPECT_TRUE(logs.contains("心跳包发送 "));
}

TEST_F(Heartbeat, DroppedWhenItWaitedHalfASecondOrMore) {
    connectWithQueuedHeartbeat(2000999);  // crosses a whole second: .999 -> .499
    clock.setFixed(2000999 + 500);
    engine::MainThreadQueue::instance().runPending();
    clock.setStepping();
    QYNetControl::requestUserInfo();
    EXPECT_TRUE(peer.expect(T("<#GET_USER_INFO#>")));
    EXPECT_FALSE(logs.contains("心跳包发送 "));
}

TEST_F(Heartbeat, TheThreadEndsWithTheConnectionAndOneServesAReconnect) {
    connect();
    ASSERT_TRUE(eventually([] { return QYBNSocketUitl::_isOpenHeadThread.load(); }));
    QYNetControl::closeConnect();
    EXPECT_TRUE(eventually([] { return !QYBNSocketUitl::_isOpenHeadThread.load(); }));
    EXPECT_TRUE(eventually([&] { return logs.contains("关闭心跳线程 ===="); }));
    // Close and connect again at once, many times: a connection is never left
    // without a heartbeat thread.
    for (int i = 0; i < 50; ++i) {
        connect();
        EXPECT_TRUE(QYBNSocketUitl::_isOpenHeadThread.load()) << i;
        QYNetControl::closeConnect();
    }
}

}  // namespace
}  // namespace nettest
