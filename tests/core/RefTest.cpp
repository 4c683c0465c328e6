/*
 * Follows the reference count of engine::Ref through manual retain and release, the autorelease
 * pool, the RefPtr holder and concurrent use. A probe object counts its own destruction, so each
 * test can tell exactly when the last reference went.
 */
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "engine/core/AutoreleasePool.h"
#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"

namespace {

struct Probe : engine::Ref {
    explicit Probe(int* deaths) : deaths_(deaths) {}
    // The counter lives outside the object, so it can still be read after the object is gone.
    ~Probe() override { ++*deaths_; }
    int* deaths_;
};

TEST(Ref, StartsAtOneAndDiesAtZero) {
    int deaths = 0;
    auto* p = new Probe(&deaths);
    EXPECT_EQ(p->getReferenceCount(), 1u);
    p->retain();
    p->release();
    EXPECT_EQ(deaths, 0);
    p->release();
    EXPECT_EQ(deaths, 1);
}

TEST(Ref, AutoreleaseWaitsForTheDrain) {
    int deaths = 0;
    auto* p = new Probe(&deaths);
    p->autorelease();
    EXPECT_TRUE(engine::AutoreleasePool::instance().contains(p));
    EXPECT_EQ(deaths, 0);
    engine::AutoreleasePool::instance().drain();
    EXPECT_EQ(deaths, 1);
}

TEST(Ref, RetainedAutoreleasedObjectSurvivesTheDrain) {
    int deaths = 0;
    auto* p = new Probe(&deaths);
    p->autorelease();
    engine::RefPtr<Probe> holder(p);
    engine::AutoreleasePool::instance().drain();
    EXPECT_EQ(deaths, 0);
    // The holder raised the count to 2 and the drain took back the pool's share, leaving 1.
    EXPECT_EQ(p->getReferenceCount(), 1u);
    holder = nullptr;
    EXPECT_EQ(deaths, 1);
}

TEST(Ref, FactoryHelperDeletesOnFailedInit) {
    int deaths = 0;
    // A failed init deletes the object at once and yields null, with no drain needed.
    EXPECT_EQ(engine::autoreleased(new Probe(&deaths), false), nullptr);
    EXPECT_EQ(deaths, 1);
}

TEST(RefPtr, CopyMoveAdoptAndReset) {
    int deaths = 0;
    auto* p = new Probe(&deaths);
    {
        // adopt takes over the reference that came with new, so the count stays 1; constructing a
        // RefPtr from the raw pointer would add one.
        auto a = engine::RefPtr<Probe>::adopt(p);
        EXPECT_EQ(p->getReferenceCount(), 1u);
        engine::RefPtr<Probe> b = a;
        EXPECT_EQ(p->getReferenceCount(), 2u);
        engine::RefPtr<Probe> c = std::move(b);
        EXPECT_FALSE(b);  // NOLINT(bugprone-use-after-move): the moved-from state is the point
        EXPECT_EQ(p->getReferenceCount(), 2u);
        c.reset();
        EXPECT_EQ(p->getReferenceCount(), 1u);
        // Through an alias, so the compiler does not flag the deliberate self-assignment.
        const engine::RefPtr<Probe>& self = a;
        // With a count of 1, releasing the old object before retaining the new one would destroy
        // it here.
        a = self;  // self-assignment keeps the object
        EXPECT_EQ(p->getReferenceCount(), 1u);
    }
    EXPECT_EQ(deaths, 1);
}

TEST(Ref, CountIsExactUnderConcurrentRetainRelease) {
    int deaths = 0;
    auto* p = new Probe(&deaths);
    std::vector<std::thread> threads;
    threads.reserve(8);
    for (int t = 0; t < 8; ++t) {
        threads.emplace_back([p] {
            for (int i = 0; i < 20000; ++i) {
                p->retain();
                p->release();
            }
        });
    }
    for (auto& t : threads) {
        t.join();
    }
    // After 160000 retain and release pairs, one lost update would leave a count other than 1. The
    // initial reference is held throughout, so no release in the loop may reach zero.
    EXPECT_EQ(p->getReferenceCount(), 1u);
    EXPECT_EQ(deaths, 0);
    p->release();
    EXPECT_EQ(deaths, 1);
}

}  // namespace
