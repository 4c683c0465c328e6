// The simulated opponent's plan.

#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "board/BoardRandom.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "match/SystemAIPlan.h"

namespace {

// Checks the simulated opponent's plan, a list with one entry per tick in which true means a
// clear. Seven percentages drive seven stages in turn, and each stage runs until its fifth clear.
// planAt builds a plan from a clock set to a chosen millisecond, which makes the random draws
// repeatable, and stagesOf cuts a plan back into stages so that the tests can count them.
std::vector<bool> planAt(std::int64_t ms, const SystemAIDifficulty& difficulty) {
    engine::SteppingWallClock clock(ms, 1);
    std::vector<bool> plan;
    appendSystemAIPlan(plan, difficulty, clock);
    return plan;
}

/// The stages of a plan: each ends at its fifth true entry.
std::vector<std::vector<bool>> stagesOf(const std::vector<bool>& plan) {
    std::vector<std::vector<bool>> stages(1);
    int clears = 0;
    for (const bool entry : plan) {
        // A new stage opens when an entry follows the fifth clear, not at the clear itself. A plan
        // of 35 clears thus gives seven stages and no empty eighth one.
        if (stages.back().size() > 0 && clears == 5) {
            stages.emplace_back();
            clears = 0;
        }
        stages.back().push_back(entry);
        clears += entry ? 1 : 0;
    }
    return stages;
}

const SystemAIDifficulty kInitial = {85, 65, 55, 40, 60, 75, 85};

TEST(SystemAIPlan, SevenStagesOfFiveClearsEndingInAClear) {
    for (std::int64_t ms = 1718000000000; ms < 1718000000050; ++ms) {
        const std::vector<bool> plan = planAt(ms, kInitial);
        // This must stop the test on failure, since back() on an empty vector is undefined.
        ASSERT_FALSE(plan.empty());
        EXPECT_TRUE(plan.back());
        const std::vector<std::vector<bool>> stages = stagesOf(plan);
        ASSERT_EQ(stages.size(), 7u) << ms;
        for (const std::vector<bool>& stage : stages) {
            EXPECT_EQ(std::count(stage.begin(), stage.end(), true), 5);
            EXPECT_TRUE(stage.back());
        }
    }
}

TEST(SystemAIPlan, FullPercentagesClearEveryTick) {
    const std::vector<bool> plan = planAt(1718000000000, {100, 100, 100, 100, 100, 100, 100});
    // Seven stages of five clears with no miss make 35 entries. Values above 100 give the same
    // plan.
    EXPECT_EQ(plan, std::vector<bool>(35, true));
    const std::vector<bool> above = planAt(1718000000000, {250, 101, 100, 100, 100, 100, 100});
    EXPECT_EQ(above, std::vector<bool>(35, true));
}

TEST(SystemAIPlan, EachDrawIsComparedWithItsStagePercentage) {
    // The first draw after the reseed is thrown away; the rest decide ticks.
    const std::int64_t ms = 1718000004321;
    // The plan is built before the replay below, because rand01 draws from shared state that
    // building a plan reseeds. Equal percentages let the replay use one threshold without tracking
    // stages, and one extra draw anywhere would shift the entries that follow.
    const std::vector<bool> plan = planAt(ms, {50, 50, 50, 50, 50, 50, 50});
    engine::SteppingWallClock clock(ms, 1);
    seedRandom(clock);
    rand01();
    for (size_t i = 0; i < plan.size(); ++i) {
        EXPECT_EQ(plan[i], rand01() < 0.5f) << "entry " << i;
    }
}

TEST(SystemAIPlan, IsReproducibleFromItsClockReading) {
    // Two calls in a row agree because each one reseeds from its clock; otherwise the second would
    // carry on from where the first left the generator.
    EXPECT_EQ(planAt(1718000000123, kInitial), planAt(1718000000123, kInitial));
    EXPECT_NE(planAt(1718000000123, kInitial), planAt(1718000000124, kInitial));
}

TEST(SystemAIPlan, AppendsToTheGivenList) {
    engine::SteppingWallClock clock(9, 1);
    std::vector<bool> plan{false, false, false};
    appendSystemAIPlan(plan, {100, 100, 100, 100, 100, 100, 100}, clock);
    // The three entries already there stay in front of the 35 new ones, so a caller that wants a
    // fresh plan must pass an empty list.
    ASSERT_EQ(plan.size(), 38u);
    EXPECT_FALSE(plan[0] || plan[1] || plan[2]);
}

TEST(SystemAIPlan, PercentagesOfZeroOrLessCountAsOne) {
    struct Case {
        int given, used;
    };
    for (const Case c :
         {Case{-20, 1}, Case{0, 1}, Case{1, 1}, Case{55, 55}, Case{100, 100}, Case{130, 130}}) {
        // There is a lower limit but no upper one: 130 stays 130.
        EXPECT_EQ(systemAIStagePercent(c.given), c.used) << c.given;
    }
    // Without the limit this plan would never end.
    engine::LogCapture logs;
    // The first and last stages run at one percent and still reach their five clears, which keeps
    // the total at 35.
    const std::vector<bool> plan = planAt(1718000000000, {0, 100, 100, 100, 100, 100, -3});
    EXPECT_EQ(std::count(plan.begin(), plan.end(), true), 35);
    EXPECT_EQ(stagesOf(plan).size(), 7u);
    EXPECT_TRUE(logs.contains("systemAIDifficulty[0] = 0 is not positive, using 1"));
    EXPECT_TRUE(logs.contains("systemAIDifficulty[6] = -3 is not positive, using 1"));
    // A one-percent stage lasts about 500 ticks.
    EXPECT_GT(plan.size(), 200u);
}

}  // namespace
