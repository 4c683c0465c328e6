// A connection's answers in their four stages, without a socket: what is
// sent after an answer that waits for its change waits behind it, a refused
// change's answer is never released, and a partial write keeps its rest.
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "server/net/OutboundQueue.h"

namespace mivo::servertest {
namespace {

using mivo::server::OutboundQueue;
using Passed = OutboundQueue::Passed;

TEST(OutboundQueue, BytesLeaveInTheOrderSentWhateverTheyWaitFor) {
    // Each step passes bytes on (with the change they depend on) or makes
    // changes up to `durable` durable; then the ready bytes are as given.
    struct Step {
        const char* bytes;  // nullptr: a release
        uint64_t change;    // of the bytes; for a release, the durable one
        Passed passed;      // for bytes
        const char* ready;  // everything ready after the step
    };
    struct Case {
        const char* what;
        std::vector<Step> steps;
    };
    const Case cases[] = {
        {"nothing waited for: ready at once",
         {{"a", 0, Passed::Ready, "a"}, {"b", 0, Passed::Ready, "ab"}}},
        {"behind a held answer, an answer that waits for nothing waits too",
         {{"a", 5, Passed::FirstHeld, ""},
          {"b", 0, Passed::Held, ""},
          {nullptr, 4, Passed::Ready, ""},
          {nullptr, 5, Passed::Ready, "ab"},
          {"c", 0, Passed::Ready, "abc"}}},
        {"later changes queue in order and leave as each is durable",
         {{"a", 3, Passed::FirstHeld, ""},
          {"b", 7, Passed::Held, ""},
          {"c", 7, Passed::Held, ""},
          {"d", 9, Passed::Held, ""},
          {nullptr, 7, Passed::Ready, "abc"},
          {nullptr, 8, Passed::Ready, "abc"},
          {nullptr, 9, Passed::Ready, "abcd"}}},
        {"an older change behind a newer one waits for the newer",
         {{"a", 7, Passed::FirstHeld, ""},
          {"b", 3, Passed::Held, ""},
          {nullptr, 3, Passed::Ready, ""},
          {nullptr, 7, Passed::Ready, "ab"}}},
    };
    for (const Case& c : cases) {
        OutboundQueue queue;
        for (const Step& s : c.steps) {
            if (s.bytes != nullptr) {
                EXPECT_EQ(queue.pass(s.bytes, s.change), s.passed) << c.what << " " << s.bytes;
            } else {
                const auto released = queue.release(s.change, [](uint64_t) { return false; });
                EXPECT_FALSE(released.refused) << c.what;
                EXPECT_EQ(released.stillHeld, queue.holding()) << c.what;
            }
            EXPECT_EQ(queue.ready(), s.ready) << c.what << " after step " << (&s - c.steps.data());
        }
    }
}

TEST(OutboundQueue, StagedBytesPassOnTogetherWithTheLastChangeOfTheHandling) {
    OutboundQueue queue;
    EXPECT_FALSE(queue.hasStaged());
    EXPECT_EQ(queue.passStaged(4), Passed::Ready);  // nothing staged: nothing held
    EXPECT_FALSE(queue.holding());
    queue.stage("x");
    queue.stage("y");
    EXPECT_EQ(queue.bytes(), 2U);
    EXPECT_EQ(queue.passStaged(4), Passed::FirstHeld);
    EXPECT_FALSE(queue.hasStaged());
    queue.addReady("pong");  // the connection's own: before what is held
    EXPECT_EQ(queue.ready(), "pong");
    queue.release(4, [](uint64_t) { return false; });
    EXPECT_EQ(queue.ready(), "pongxy");
}

TEST(OutboundQueue, ARefusedChangesAnswerIsNeverReleasedWhatCameBeforeIs) {
    OutboundQueue queue;
    queue.pass("kept", 2);
    queue.pass("promise", 3);
    queue.pass("after", 4);
    const auto released = queue.release(4, [](uint64_t change) { return change == 3; });
    EXPECT_TRUE(released.refused);
    EXPECT_EQ(queue.ready(), "kept");
    EXPECT_TRUE(queue.holding());
}

TEST(OutboundQueue, APartialWriteKeepsItsRestInFlightAndNewBytesBehindIt) {
    OutboundQueue queue;
    queue.pass("abcdef", 0);
    EXPECT_FALSE(queue.wrote(2));
    EXPECT_TRUE(queue.writing());
    EXPECT_EQ(queue.inflight(), "cdef");
    EXPECT_EQ(queue.ready(), "");
    queue.pass("gh", 0);
    queue.pass("held", 9);
    queue.stage("st");
    EXPECT_EQ(queue.bytes(), 4U + 2U + 4U + 2U);  // every stage counts
    queue.inflightDone();
    EXPECT_FALSE(queue.writing());
    EXPECT_EQ(queue.ready(), "gh");
    EXPECT_TRUE(queue.wrote(2));
    EXPECT_EQ(queue.bytes(), 4U + 2U);
}

}  // namespace
}  // namespace mivo::servertest
