// Coordinates, the deal and pair selection.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <map>
#include <numeric>

#include "BoardTestSupport.h"
#include "board/BoardModel.h"
#include "board/BoardRandom.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"

namespace {

using boardtest::mapWithTiles;
using boardtest::RecordingOwner;
using boardtest::Tile;

// Scene y of row 0 for design type 1. Rows go down by 95 units, so row 9 is centred at 970 − 855 =
// 115.
constexpr float kOriginY = 970.0f;

TEST(BoardCoordinates, OriginFollowsDesignType) {
    EXPECT_EQ(BoardModel::originYForDesignType(1), 970.0f);
    EXPECT_EQ(BoardModel::originYForDesignType(0), 1100.0f);
    EXPECT_EQ(BoardModel::originYForDesignType(2), 1100.0f);
}

// An index of -1 marks an axis on which the touch misses the grid.
struct TouchCase {
    float px, py;
    int ix, iy;
};

// Cells are 95 units wide and high, but their hit areas are off centre: 52 units to the left and
// above, 43 to the right and below. Column 6 is centred at 75 + 570 = 645 and so ends at 688. The
// axes are judged separately, so a touch can have a valid row with column -1.
TEST(BoardCoordinates, ScenePositionToIndexHitAreas) {
    const BoardModel board(10, kOriginY);
    const TouchCase cases[] = {
        {75.0f, 970.0f, 0, 0},     // a cell's centre
        {118.0f, 970.0f, 0, 0},    // column 0 ends at originX + 43, inclusive
        {118.01f, 970.0f, 1, 0},   // and column 1 begins just after
        {23.0f, 970.0f, -1, 0},    // originX − 52 is outside column 0
        {23.01f, 970.0f, 0, 0},    //
        {688.0f, 970.0f, 6, 0},    // the last column ends at originX + 613
        {688.01f, 970.0f, -1, 0},  // and nothing lies beyond it
        {-500.0f, 970.0f, -1, 0},  // far left: still −1, not −6
        {75.0f, 927.0f, 0, 0},     // row 0 begins at originY − 43, inclusive
        {75.0f, 926.99f, 0, 1},    //
        {75.0f, 1021.99f, 0, 0},   // row 0 ends below originY + 52
        {75.0f, 1022.0f, 0, -1},   //
        {75.0f, 72.0f, 0, 9},      // the last row reaches down to 72
        {75.0f, 71.99f, 0, -1},    //
        {1e30f, -1e30f, -1, -1},   // absurd positions are outside, not undefined
    };
    for (const TouchCase& c : cases) {
        const BoardVec2 p = board.scenePositionToIndex(c.px, c.py);
        EXPECT_EQ(p.x, static_cast<float>(c.ix)) << c.px << ", " << c.py;
        EXPECT_EQ(p.y, static_cast<float>(c.iy)) << c.px << ", " << c.py;
    }
}

// Draw positions also cover the ring one step outside the grid, where link lines may run. The ring
// lies 52 units from the edge cells' centres instead of 95: column 7 is at 570 + 52 = 622 and row
// 10 at -(855 + 52) = -907.
TEST(BoardCoordinates, DrawAndScenePositions) {
    const BoardModel board(10, kOriginY);
    struct Case {
        int x, y;
        float dx, dy;
    };
    const float ox = BoardModel::kOriginX;
    const Case cases[] = {
        {-1, 0, ox - 52, kOriginY},       {7, 9, ox + 622, kOriginY - 855},
        {3, -1, ox + 285, kOriginY + 52}, {3, 10, ox + 285, kOriginY - 907},
        {2, 4, ox + 190, kOriginY - 380},  // an inner cell: its scene position
    };
    for (const Case& c : cases) {
        const BoardVec2 p = board.indexToDrawPosition(c.x, c.y);
        EXPECT_EQ(p, BoardVec2(c.dx, c.dy)) << c.x << ", " << c.y;
    }
    EXPECT_EQ(board.indexToScenePosition(6, 9), BoardVec2(ox + 570, kOriginY - 855));
    // Cells are stored column by column, so the index is x * 10 + y: 6 * 10 + 9 = 69.
    EXPECT_EQ(board.indexToVectorIndex(6, 9), 69);
    EXPECT_EQ(board.indexToVectorIndex(1, 0), 10);
}

TEST(BoardCoordinates, CellLookupsOutsideTheMapReadEmpty) {
    BoardModel board(10);
    // Every cell holds 5, so a 0 can only come from the bounds check. (3, 10) would otherwise be
    // index 40, which is the valid cell (4, 0).
    board.setDataMap(mapWithTiles({}, 5));
    EXPECT_EQ(board.cellValue(0, 0), 5);
    EXPECT_EQ(board.cellValue(-1, 3), 0);
    EXPECT_EQ(board.cellValue(7, 3), 0);
    EXPECT_EQ(board.cellValue(3, 10), 0);
    board.setCellValue(7, 0, 9);  // ignored
    EXPECT_EQ(board.dataMap(), mapWithTiles({}, 5));
}

// --- deal -------------------------------------------------------------------

std::map<int, int> countTypes(const BoardModel::DataMap& map) {
    std::map<int, int> counts;
    for (const int v : map) {
        ++counts[v];
    }
    return counts;
}

// initDataMap alone gives an ordered layout; mixing it is changeDataMap's job. Each column of ten
// rows holds five pairs, at rows 2m and 2m + 1.
TEST(BoardDeal, OrderedLayoutHoldsVerticalPairs) {
    // The clock returns its start value first and moves on by the step with each reading.
    engine::SteppingWallClock clock(1700000000123, 1);
    BoardModel board(10);
    board.setWallClock(&clock);
    board.initDataMap();
    for (int x = 0; x < 7; ++x) {
        for (int m = 0; m < 5; ++m) {
            EXPECT_EQ(board.cellValue(x, 2 * m), board.cellValue(x, 2 * m + 1)) << x << "," << m;
        }
    }
}

TEST(BoardDeal, TypeListIsShuffledWithTheNineMinusJMultiplier) {
    // The dealt type order is the one the original game draws from the same
    // seed: both rely on the exact swap sequence.
    const std::int64_t t = 1650000000777;
    engine::SteppingWallClock clock(t, 1);
    BoardModel board(10);
    board.setWallClock(&clock);
    board.initDataMap();

    // Seeds the generator with the reading initDataMap got, so the draws below repeat the board's
    // own. It has to come after initDataMap, since the generator state is shared by the whole
    // process.
    srand48(static_cast<long>(t));
    int types[10];
    std::iota(types, types + 10, 1);
    for (int j = 0; j < 10; ++j) {
        // k stays within 0 to 9 - j. At j = 0 a draw of 0.5 gives 4.5, so k = 4 and entries 4 and
        // 9 change places; at j = 9 the factor is 0 and entry 0 is swapped with itself.
        const int k = static_cast<int>(static_cast<float>(lrand48()) / 2147483648.0f *
                                       static_cast<float>(9 - j));
        std::swap(types[k], types[9 - j]);
    }
    // Pairs are written column by column, list entry k for pair k (mod 10).
    for (int pair = 0; pair < 35; ++pair) {
        // Pair 12 starts at cell 24, which is column 2, row 4, and takes list entry 2.
        const int x = (2 * pair) / 10;
        const int y = (2 * pair) % 10;
        EXPECT_EQ(board.cellValue(x, y), types[pair % 10]) << "pair " << pair;
    }
}

struct IconCountCase {
    int requested;
    int effective;  // distinct types dealt
};

// iconCount() caps a request at 10 but keeps 0 or a negative one as it is; the deal then still
// uses one type.
TEST(BoardDeal, IconCountLimitsTheTypes) {
    const IconCountCase cases[] = {{10, 10}, {3, 3}, {1, 1}, {0, 1}, {-4, 1}, {15, 10}};
    for (const IconCountCase& c : cases) {
        engine::SteppingWallClock clock(42, 1);
        BoardModel board(c.requested);
        board.setWallClock(&clock);
        EXPECT_EQ(board.iconCount(), std::min(c.requested, 10));
        board.initDataMap();
        const std::map<int, int> counts = countTypes(board.dataMap());
        EXPECT_EQ(static_cast<int>(counts.size()), c.effective) << c.requested;
        EXPECT_EQ(counts.count(0), 0u);
        for (const auto& [type, n] : counts) {
            EXPECT_EQ(n % 2, 0) << "type " << type << " must come in pairs";
        }
    }
}

// 70 cells make 35 pairs, and 35 = 3 * 10 + 5, so the first five types in the list get a fourth
// pair: 5 * 8 + 5 * 6 = 70 tiles.
TEST(BoardDeal, TenTypesGiveFourOrThreePairsEach) {
    engine::SteppingWallClock clock(99, 1);
    BoardModel board(10);
    board.setWallClock(&clock);
    board.initDataMap();
    const std::map<int, int> counts = countTypes(board.dataMap());
    int fours = 0;
    int threes = 0;
    for (const auto& [type, n] : counts) {
        EXPECT_GE(type, 1);
        EXPECT_LE(type, 10);
        fours += n == 8 ? 1 : 0;
        threes += n == 6 ? 1 : 0;
    }
    EXPECT_EQ(fours, 5);
    EXPECT_EQ(threes, 5);
}

// --- selection ------------------------------------------------------------------

class BoardSelection : public ::testing::Test {
  protected:
    BoardSelection() {
        // Type 1 at (0,0) and (1,0) links straight; type 2 at (3,3) and type 3
        // at (5,5) link with nothing.
        board.setDataMap(mapWithTiles({{0, 0, 1}, {1, 0, 1}, {3, 3, 2}, {5, 5, 3}, {6, 9, 4}}));
    }
    // Declared before owner, which registers itself with the board when built and unregisters when
    // destroyed, so the board must outlive it.
    BoardModel board{10, kOriginY};
    RecordingOwner owner{board};
    engine::LogCapture logs;
};

TEST_F(BoardSelection, FirstTouchSelects) {
    board.addSelectedMapPosit(3, 3);
    EXPECT_EQ(owner.events, std::vector<std::string>{"selected 3,3"});
    ASSERT_EQ(board.selectedPositions().size(), 1u);
    EXPECT_EQ(board.selectedPositions()[0], BoardVec2(3, 3));
}

TEST_F(BoardSelection, TouchingTheSelectedTileAgainKeepsIt) {
    board.addSelectedMapPosit(3, 3);
    board.addSelectedMapPosit(3, 3);
    board.addSelectedMapPosit(3, 3);
    EXPECT_EQ(owner.events, std::vector<std::string>{"selected 3,3"});
    EXPECT_EQ(board.selectedPositions().size(), 1u);
    const std::vector<std::string> lines = logs.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "点击同一个icon"), 2);
}

// The newer tile is selected before the older one is deselected, and it stays as the first half of
// the next pair.
TEST_F(BoardSelection, FailedLinkMovesTheSelectionToTheNewerTile) {
    board.addSelectedMapPosit(3, 3);  // P
    board.addSelectedMapPosit(5, 5);  // Q: another type
    EXPECT_EQ(owner.events,
              (std::vector<std::string>{"selected 3,3", "selected 5,5", "deselected 3,3"}));
    EXPECT_EQ(board.selectedPositions(), BoardModel::PositionList{BoardVec2(5, 5)});
    EXPECT_TRUE(logs.contains("两个坐标 [3,3] , [5,5]"));
    EXPECT_TRUE(logs.contains("不可以连接"));

    logs.clear();
    board.addSelectedMapPosit(6, 9);  // R is tested against Q, not P
    EXPECT_TRUE(logs.contains("两个坐标 [5,5] , [6,9]"));
    EXPECT_EQ(owner.events.back(), "deselected 5,5");
}

// The path starts at the tile touched first, and a straight link has just its two ends. The board
// empties the selection itself; the owner here removes nothing.
TEST_F(BoardSelection, LinkedPairIsReportedAndTheSelectionEmptied) {
    board.addSelectedMapPosit(1, 0);
    board.addSelectedMapPosit(0, 0);
    EXPECT_EQ(owner.events,
              (std::vector<std::string>{"selected 1,0", "selected 0,0", "link 1,0 0,0"}));
    EXPECT_TRUE(board.selectedPositions().empty());
    EXPECT_TRUE(logs.contains("可以连接"));
}

TEST_F(BoardSelection, NothingHappensOnceTheGameIsOver) {
    board.setGameOver(true);
    board.addSelectedMapPosit(0, 0);
    EXPECT_TRUE(owner.events.empty());
    EXPECT_TRUE(board.selectedPositions().empty());
}

TEST_F(BoardSelection, TouchesOutsideTilesAreIgnored) {
    board.selectAtScenePosition(75.0f + 95 * 2, 970.0f);  // (2, 0) is empty
    board.selectAtScenePosition(10.0f, 970.0f);           // left of the grid
    board.selectAtScenePosition(75.0f, 2000.0f);          // above the ceiling
    EXPECT_TRUE(owner.events.empty());
    // x = 360 and y = 685 is the centre of (3, 3), which does hold a tile.
    board.selectAtScenePosition(75.0f + 95 * 3, 970.0f - 95 * 3);
    EXPECT_EQ(owner.events, std::vector<std::string>{"selected 3,3"});
}

TEST_F(BoardSelection, TouchCeilingComesBeforeTheConversion) {
    // The friend-fight board logs each conversion, so the log shows whether
    // the touch got that far.
    board.setLogsEveryLink(true);
    // The ceiling is 1040 inclusive, above row 0's upper edge at 1022. A touch at 1040 is
    // therefore converted, to row -1, and only then dropped.
    board.selectAtScenePosition(75.0f, 1040.01f);
    EXPECT_FALSE(logs.contains("转化成 Map坐标"));
    board.selectAtScenePosition(75.0f, 1040.0f);
    EXPECT_TRUE(logs.contains("转化成 Map坐标 (0.000000,-1.000000)"));
    EXPECT_TRUE(owner.events.empty());
}

TEST(BoardRestart, ResetClearsMatchStateButNotTheMap) {
    BoardModel board(10);
    board.setDataMap(mapWithTiles({{0, 0, 1}, {1, 0, 1}}));
    board.addSelectedMapPosit(0, 0);
    // Fills the hint and the link path, so that finding them empty after the reset means
    // something.
    ASSERT_FALSE(board.isDeadStatus());
    board.setLeftCleanCount(3);
    board.setRightCleanCount(4);
    board.setGameStarted(true);
    board.setGameOver(true);
    board.setPaused(true);
    board.resetForRestart();
    EXPECT_TRUE(board.selectedPositions().empty());
    EXPECT_TRUE(board.hintPositions().empty());
    EXPECT_TRUE(board.linkPath().empty());
    EXPECT_EQ(board.leftCleanCount(), 0);
    EXPECT_EQ(board.rightCleanCount(), 0);
    EXPECT_FALSE(board.isGameStarted() || board.isGameOver() || board.isPaused());
    EXPECT_EQ(board.cellValue(0, 0), 1);
}

TEST(BoardRandomSource, Rand01IsTheGeneratorOverTwoToThe31) {
    srand48(123456789);
    // Drawn before seedRandom is called, because both calls seed the one generator state of the
    // process.
    const long expected = lrand48();
    engine::SteppingWallClock clock(123456789, 1);
    seedRandom(clock);
    EXPECT_EQ(rand01(), static_cast<float>(expected) / 2147483648.0f);
    // seedRandom took 123456789; a second reading there would make this one 123456791.
    EXPECT_EQ(clock.milliseconds(), 123456790) << "one reading per seed";
}

}  // namespace
