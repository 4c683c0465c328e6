/*
 * Reads back through LogCapture what engine::log wrote: one line per call, long text kept whole,
 * and each line given to the innermost capture.
 */
#include <gtest/gtest.h>

#include <string>

#include "engine/core/Log.h"

namespace {

TEST(Log, OneLinePerCallWithoutTheTrailingNewline) {
    engine::LogCapture capture;
    engine::log("是否连接   = %d\n", 1);
    engine::log("%s", std::string(3000, 'x').c_str());  // longer than the stack buffer
    auto lines = capture.lines();
    ASSERT_EQ(lines.size(), 2u);
    EXPECT_EQ(lines[0], "是否连接   = 1");
    EXPECT_EQ(lines[1].size(), 3000u);
}

TEST(Log, CapturesNestAndRestore) {
    engine::LogCapture outer;
    {
        engine::LogCapture inner;
        engine::log("inner");
        EXPECT_TRUE(inner.contains("inner"));
    }
    // With the inner capture gone, the outer one receives lines again.
    engine::log("outer");
    EXPECT_EQ(outer.lines(), (std::vector<std::string>{"outer"}));
}

}  // namespace
