/*
 * Exercises the shared NotificationCenter: delivery by name, changes to the observer list during a
 * post, the lifetime of the posted object, and posts racing with registration. Observers are
 * registered under a target address and a name, and a post calls those of that name in the order
 * they were added. The fixture's two integers serve as targets, and its TearDown removes whatever
 * a test left behind.
 */
#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "engine/core/NotificationCenter.h"
#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"

namespace {

struct Payload : engine::Ref {
    explicit Payload(int v) : value(v) {}
    int value;
};

class NotificationTest : public ::testing::Test {
  protected:
    engine::NotificationCenter& nc = engine::NotificationCenter::getInstance();
    int a = 0;
    int b = 0;
    // The center outlives each test, while the callbacks capture test locals by reference; an
    // observer left registered would be called later with dangling references.
    void TearDown() override {
        nc.removeAllObservers(&a);
        nc.removeAllObservers(&b);
    }
};

TEST_F(NotificationTest, DeliversTheObjectToEveryObserverOfTheName) {
    std::vector<std::string> got;
    auto text = [](engine::Ref* o) {
        return o == nullptr ? std::string("-") : std::to_string(static_cast<Payload*>(o)->value);
    };
    nc.addObserver(&a, "RAV_Test",
                   [&](engine::Ref* o) { got.push_back(std::string(1, 'a') += text(o)); });
    nc.addObserver(&b, "RAV_Test",
                   [&](engine::Ref* o) { got.push_back(std::string(1, 'b') += text(o)); });
    nc.addObserver(&b, "RAV_Other", [&](engine::Ref*) { got.push_back("other"); });
    auto p = engine::RefPtr<Payload>::adopt(new Payload(7));
    nc.postNotification("RAV_Test", p.get());
    EXPECT_EQ(got, (std::vector<std::string>{"a7", "b7"}));
    nc.postNotification("RAV_Test");  // a null object is allowed
    EXPECT_EQ(got, (std::vector<std::string>{"a7", "b7", "a-", "b-"}));
}

TEST_F(NotificationTest, RemovalDuringAPostSkipsTheRemovedAndAdditionsWait) {
    int aCalls = 0;
    int bCalls = 0;
    int late = 0;
    nc.addObserver(&a, "N", [&](engine::Ref*) {
        ++aCalls;
        nc.removeObserver(&b, "N");
        nc.addObserver(&a, "N", [&](engine::Ref*) { ++late; });
    });
    nc.addObserver(&b, "N", [&](engine::Ref*) { ++bCalls; });
    nc.postNotification("N");
    EXPECT_EQ(aCalls, 1);
    EXPECT_EQ(bCalls, 0);
    EXPECT_EQ(late, 0);
    // Two observers remain for this target and name: the original, and the one its callback added
    // during the post. Registering the same pair again therefore adds an observer and does not
    // replace the first.
    EXPECT_EQ(nc.removeAllObservers(&a), 2);
    nc.postNotification("N");
    EXPECT_EQ(aCalls, 1);
}

TEST_F(NotificationTest, PostedObjectLivesForTheWholePost) {
    struct Tracked : engine::Ref {
        explicit Tracked(bool* dead) : dead_(dead) {}
        ~Tracked() override { *dead_ = true; }
        bool* dead_;
    };
    bool dead = false;
    auto* obj = new Tracked(&dead);
    bool aliveInSecond = false;
    // This gives up the only reference the test holds, so the post must keep one of its own: the
    // second observer still finds the object alive, and it is dead once the post returns.
    nc.addObserver(&a, "N", [&](engine::Ref* o) { o->release(); });  // drops the caller's ref
    nc.addObserver(&b, "N", [&](engine::Ref*) { aliveInSecond = !dead; });
    nc.postNotification("N", obj);
    EXPECT_TRUE(aliveInSecond);
    EXPECT_TRUE(dead);
}

TEST_F(NotificationTest, ConcurrentPostsAndObserverChurnAreSafe) {
    std::atomic<bool> stop{false};
    std::atomic<int> delivered{0};
    nc.addObserver(&a, "N", [&](engine::Ref* o) {
        if (o != nullptr) {
            delivered.fetch_add(static_cast<Payload*>(o)->value);
        }
    });
    std::vector<std::thread> posters;
    posters.reserve(4);
    for (int t = 0; t < 4; ++t) {
        posters.emplace_back([&] {
            for (int i = 0; i < 2000; ++i) {
                auto p = engine::RefPtr<Payload>::adopt(new Payload(1));
                nc.postNotification("N", p.get());
            }
        });
    }
    std::thread churn([&] {
        int i = 0;
        while (!stop.load()) {
            nc.addObserver(&b, "N", [](engine::Ref*) {});
            // Alternates between both ways of removal. Either one leaves b without observers at
            // the end of a pass, so only the steady observer remains to be counted after the join.
            if (++i % 3 == 0) {
                nc.removeAllObservers(&b);
            } else {
                nc.removeObserver(&b, "N");
            }
        }
    });
    for (auto& t : posters) {
        t.join();
    }
    // Set only after the posters have joined, so the observer list keeps changing for as long as
    // posts are made.
    stop = true;
    churn.join();
    EXPECT_EQ(delivered.load(), 4 * 2000);  // the steady observer saw every post
    EXPECT_EQ(nc.observerCount("N"), 1u);
}

}  // namespace
