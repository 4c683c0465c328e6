// Dead-board detection, the hint pair, reshuffles, removal and autoClear.

#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "BoardTestSupport.h"
#include "board/BoardModel.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"

namespace {

using boardtest::mapFromRows;
using boardtest::mapWithTiles;
using boardtest::pathText;
using boardtest::RecordingOwner;

// Empty cells are counted under 0, so comparing two results also compares the number of holes.
std::map<int, int> countValues(const BoardModel::DataMap& map) {
    std::map<int, int> counts;
    for (const int v : map) {
        ++counts[v];
    }
    return counts;
}

std::string hintText(const BoardModel& board) {
    return pathText(board.hintPositions());
}

// Type 1 at (2,2) and (3,3), type 2 at (3,2) and (2,3): each pair's corners
// hold the other type and no extension runs meet.
const BoardModel::DataMap kFourTileDeadBoard =
    mapWithTiles({{2, 2, 1}, {3, 3, 1}, {3, 2, 2}, {2, 3, 2}});

// Board wired to a stepping clock and to an owner that removes each found link at once, as a scene
// would. The member order matters: the owner registers with the board when built and unregisters
// when destroyed, so it must be declared after the board.
class DeadBoard : public ::testing::Test {
  protected:
    DeadBoard() { board.setWallClock(&clock); }
    engine::SteppingWallClock clock{1700000000000, 1};
    BoardModel board{10};
    RecordingOwner owner{board, /*actAsScene=*/true};
    engine::LogCapture logs;
};

// For (2,2) and (3,3) the two possible corners are (3,2) and (2,3), both held by type 2. The empty
// event list shows that isDeadStatus only reports a dead board and leaves the reshuffle to
// checkMapStatus.
TEST_F(DeadBoard, FourCrossedTilesAreDead) {
    board.setDataMap(kFourTileDeadBoard);
    EXPECT_TRUE(board.isDeadStatus());
    EXPECT_TRUE(board.hintPositions().empty());
    EXPECT_TRUE(owner.events.empty());
}

TEST_F(DeadBoard, CheckMapStatusReshufflesUntilAPairLinksThenRefreshesOnce) {
    board.setDataMap(kFourTileDeadBoard);
    board.addSelectedMapPosit(2, 2);
    // Drops what the selection reported, so that the check below sees only the events of
    // checkMapStatus.
    owner.events.clear();
    board.checkMapStatus();
    // One refresh is expected however many shuffles it took to get a linkable pair.
    EXPECT_EQ(owner.events, std::vector<std::string>{"refresh"});
    EXPECT_TRUE(board.selectedPositions().empty());
    ASSERT_EQ(board.hintPositions().size(), 2u);
    EXPECT_EQ(countValues(board.dataMap()), countValues(kFourTileDeadBoard));
    // The pair is tried on a second board, so the answer comes from the map alone and not from
    // state recorded in the first.
    BoardModel copy(10);
    copy.setDataMap(board.dataMap());
    EXPECT_TRUE(copy.isLink(board.hintPositions()[0], board.hintPositions()[1]));
}

TEST_F(DeadBoard, CheckMapStatusLeavesALiveBoardAlone) {
    const BoardModel::DataMap map = mapWithTiles({{0, 0, 1}, {1, 0, 1}, {4, 4, 2}, {6, 9, 2}});
    board.setDataMap(map);
    board.checkMapStatus();
    EXPECT_EQ(board.dataMap(), map);
    EXPECT_TRUE(owner.events.empty());
    // The check still records a hint on a live board, although it changes and reports nothing.
    EXPECT_EQ(hintText(board), "0,0 1,0");
}

TEST_F(DeadBoard, KnownHintSkipsTheSearch) {
    board.setDataMap(mapWithTiles({{0, 0, 1}, {1, 0, 1}}));
    ASSERT_FALSE(board.isDeadStatus());
    board.setDataMap(kFourTileDeadBoard);  // the map changed behind the board's back
    // The same map is dead in FourCrossedTilesAreDead. Here the hint recorded from the earlier map
    // answers the question, since setDataMap doesn't clear it.
    EXPECT_FALSE(board.isDeadStatus());
    EXPECT_EQ(hintText(board), "0,0 1,0");
}

TEST_F(DeadBoard, HintIsTheFirstLinkablePairInScanOrder) {
    // Scan order is row by row, left to right, and a tile's partners are
    // the cells after it in that order: (0,0) first, with (6,9) over two
    // corners; without them (5,0) comes before (0,1), whose type it shares.
    board.setDataMap(mapFromRows(
        {"3 . . . . 1 .", "1 . . . . . .", ". . . . . . .", ". . . . . . .", ". . . . . . .",
         ". . . . . . .", ". . . . . . .", ". . . . . . .", ". . 2 . . . .", ". . 2 . . . 3"}));
    EXPECT_FALSE(board.isDeadStatus());
    EXPECT_EQ(hintText(board), "0,0 6,9");
    // Needed before the second search: with a hint still recorded, isDeadStatus would answer from
    // it without looking at the map.
    board.clearHintPositions();
    board.setCellValue(0, 0, 0);
    board.setCellValue(6, 9, 0);
    EXPECT_FALSE(board.isDeadStatus());
    EXPECT_EQ(hintText(board), "5,0 0,1");
    // With (0,0) now empty, a path by that corner would be just as short, so this also pins which
    // of the two corners is picked.
    EXPECT_EQ(pathText(board.linkPath()), "5,0 5,1 0,1") << "linkPath holds the hint's path";
}

TEST_F(DeadBoard, ClearingAnotherPairKeepsTheHintAndSearchesNothing) {
    board.setDataMap(mapWithTiles({{0, 0, 1}, {1, 0, 1}, {0, 5, 2}, {1, 5, 2}}));
    ASSERT_FALSE(board.isDeadStatus());
    ASSERT_EQ(hintText(board), "0,0 1,0");
    // Leaves this pair's path in linkPath, which serves below as the mark that no later search has
    // overwritten it.
    ASSERT_TRUE(board.isLink(BoardVec2(0, 5), BoardVec2(1, 5)));
    board.removeLinkedPair(BoardVec2(0, 5), BoardVec2(1, 5));
    EXPECT_EQ(hintText(board), "0,0 1,0");
    EXPECT_EQ(pathText(board.linkPath()), "0,5 1,5") << "no search ran";
    EXPECT_EQ(board.cellValue(0, 5), 0);
    EXPECT_EQ(board.cellValue(1, 5), 0);
    EXPECT_TRUE(owner.events.empty());
}

TEST_F(DeadBoard, ClearingTheHintPairRecordsTheNextPairWithoutReshuffling) {
    const BoardModel::DataMap map =
        mapWithTiles({{0, 0, 1}, {1, 0, 1}, {3, 4, 2}, {6, 4, 2}, {2, 1, 3}, {2, 8, 3}});
    board.setDataMap(map);
    ASSERT_FALSE(board.isDeadStatus());
    ASSERT_EQ(hintText(board), "0,0 1,0");
    // The pair is passed in the opposite order to the recorded hint and must still be recognised
    // as the hint pair.
    board.removeLinkedPair(BoardVec2(1, 0), BoardVec2(0, 0));
    // Type 3 comes next because (2,1) lies in row 1, ahead of (3,4) in row 4; the two tiles see
    // each other straight down column 2.
    EXPECT_EQ(hintText(board), "2,1 2,8");
    EXPECT_TRUE(owner.events.empty()) << "no refresh without a reshuffle";
    EXPECT_EQ(board.cellValue(3, 4), 2);
}

TEST_F(DeadBoard, ClearingTheHintPairOfADeadRestReshuffles) {
    BoardModel::DataMap map = kFourTileDeadBoard;
    // Cells are indexed x * 10 + y, so these two lines place a linkable pair at (0,0) and (1,0),
    // away from the dead four.
    map[0 * 10 + 0] = 5;
    map[1 * 10 + 0] = 5;
    board.setDataMap(map);
    ASSERT_FALSE(board.isDeadStatus());
    board.removeLinkedPair(BoardVec2(0, 0), BoardVec2(1, 0));
    EXPECT_EQ(owner.events, std::vector<std::string>{"refresh"});
    EXPECT_EQ(board.hintPositions().size(), 2u);
    // The removed 5s count as empty cells again, so the tally equals that of the four-tile board:
    // 66 zeros, two 1s and two 2s.
    EXPECT_EQ(countValues(board.dataMap()), countValues(kFourTileDeadBoard));
}

TEST_F(DeadBoard, ClearingTheLastPairEndsTheGameOnce) {
    board.setDataMap(mapWithTiles({{3, 3, 4}, {3, 4, 4}}));
    ASSERT_FALSE(board.isDeadStatus());  // the deal records the hint
    board.addSelectedMapPosit(3, 3);
    // The removal runs inside the boardLinkFound callback, so the game ends while this selection
    // is still being handled; the counts below require a single report all the same.
    board.addSelectedMapPosit(3, 4);  // links; the owner removes the pair
    EXPECT_EQ(owner.count("gameover"), 1);
    EXPECT_EQ(owner.count("refresh"), 0);
    EXPECT_TRUE(board.hintPositions().empty());
    const std::vector<std::string> lines = logs.lines();
    EXPECT_EQ(std::count(lines.begin(), lines.end(), "@@@@@@@@@@ GAME-OVER @@@@@@@@@"), 1);
    EXPECT_EQ(board.dataMap(), mapWithTiles({}));
}

// A false result therefore doesn't promise a pair: on an empty board the hint stays empty, and the
// call itself reports the game over. Check hintPositions before indexing it.
TEST_F(DeadBoard, AnEmptyBoardIsNotDead) {
    board.setDataMap(mapWithTiles({}));
    EXPECT_FALSE(board.isDeadStatus());
    EXPECT_TRUE(board.hintPositions().empty());
    EXPECT_EQ(owner.events, std::vector<std::string>{"gameover"});
}

TEST_F(DeadBoard, AutoClearRemovesTheHintPair) {
    board.setDataMap(mapWithTiles({{0, 0, 1}, {0, 9, 1}, {5, 5, 2}, {6, 6, 2}}));
    // Records the hint that autoClear works from; autoClear doesn't search for one first.
    ASSERT_FALSE(board.isDeadStatus());
    board.autoClear();
    ASSERT_GE(owner.events.size(), 1u);
    EXPECT_EQ(owner.events[0], "link 0,0 0,9");
    EXPECT_EQ(board.cellValue(0, 0), 0);
    EXPECT_EQ(board.cellValue(0, 9), 0);
    // Once the owner has removed the linked pair, the next hint is already recorded: (5,5) and
    // (6,6) join over one corner.
    EXPECT_EQ(hintText(board), "5,5 6,6");
}

TEST_F(DeadBoard, AutoClearReportsAMissingOrBrokenHint) {
    board.setDataMap(mapWithTiles({{0, 3, 1}, {2, 3, 1}}));
    // The two tiles would link across the empty (1,3), but no isDeadStatus call has recorded them,
    // so autoClear only logs.
    board.autoClear();
    EXPECT_TRUE(
        logs.contains("############# 自动消除的时候，没有可以消除的Icon（检测死局的时候出现问题） "
                      "###############"));
    ASSERT_FALSE(board.isDeadStatus());
    // Wall the pair in: the recorded hint no longer links.
    for (const auto& [x, y] :
         std::vector<std::pair<int, int>>{{1, 3}, {0, 2}, {0, 4}, {2, 2}, {2, 4}, {3, 3}}) {
        // The 9s fill all four neighbours of (2,3), which is enough to block every path, although
        // (0,3) can still leave through the virtual ring on its left.
        board.setCellValue(x, y, 9);
    }
    // The hint survives setCellValue, so autoClear has to test the link again; it logs the failure
    // and removes nothing.
    board.autoClear();
    EXPECT_TRUE(owner.events.empty());
    EXPECT_TRUE(
        logs.contains("############# "
                      "自动消除的时候，提示的两个连线出现了不能连接情况（检测死局的时候出现问题） "
                      "###############"));
}

// --- reshuffle -------------------------------------------------------------------

TEST(Reshuffle, KeepsTheMultisetOfValuesAndEmptiesTheSelection) {
    // A step of 7 gives each reading a new value, so the rounds don't repeat one seed.
    engine::SteppingWallClock clock(1, 7);
    for (int round = 0; round < 200; ++round) {
        BoardModel board(round % 11);
        board.setWallClock(&clock);
        board.initDataMap();
        // Punch holes so the empty cells take part in the swaps too.
        for (int i = 0; i < round % 40; ++i) {
            // Since 7 and 10 share no factor, each i below 70 names a different cell: i = 1 gives
            // (3,7), i = 2 gives (6,4). With up to 39 holes, no cell is picked twice.
            board.setCellValue((i * 3) % 7, (i * 7) % 10, 0);
        }
        board.addSelectedMapPosit(0, 9);
        const BoardModel::DataMap before = board.dataMap();
        board.changeDataMap();
        EXPECT_EQ(countValues(board.dataMap()), countValues(before)) << "round " << round;
        EXPECT_TRUE(board.selectedPositions().empty());
    }
}

// Both clocks stand still at 5000, so two boards that take the same steps must end up equal; a
// reshuffle drawing on any other source of randomness would set them apart.
TEST(Reshuffle, MovesTilesAndReseedsFromTheClock) {
    engine::SteppingWallClock clockA(5000, 0);
    engine::SteppingWallClock clockB(5000, 0);
    BoardModel a(10);
    BoardModel b(10);
    a.setWallClock(&clockA);
    b.setWallClock(&clockB);
    a.initDataMap();
    b.initDataMap();
    const BoardModel::DataMap ordered = a.dataMap();
    a.changeDataMap();
    b.changeDataMap();
    EXPECT_NE(a.dataMap(), ordered);
    EXPECT_EQ(a.dataMap(), b.dataMap());
}

// --- the deal -------------------------------------------------------------------

TEST(Deal, IsReproducibleFromItsClockReading) {
    for (const std::int64_t t : {0LL, 1LL, 1718000000000LL, 1718000000999LL}) {
        engine::SteppingWallClock clockA(t, 1);
        engine::SteppingWallClock clockB(t, 1);
        BoardModel a(10);
        BoardModel b(10);
        a.setWallClock(&clockA);
        b.setWallClock(&clockB);
        const int shufflesA = a.dealNewBoard();
        const int shufflesB = b.dealNewBoard();
        EXPECT_EQ(shufflesA, shufflesB);
        // Even a fresh deal is shuffled at least once before it is accepted.
        EXPECT_GE(shufflesA, 1);
        EXPECT_EQ(a.dataMap(), b.dataMap()) << t;
        EXPECT_EQ(a.hintPositions(), b.hintPositions());
        EXPECT_EQ(a.hintPositions().size(), 2u);
        // Readings: one for the deal, one per reshuffle.
        EXPECT_EQ(clockA.milliseconds(), t + 1 + shufflesA);
    }
}

// One millisecond between the starting readings has to be enough to change the deal.
TEST(Deal, DifferentReadingsGiveDifferentBoards) {
    engine::SteppingWallClock clockA(1718000000000, 1);
    engine::SteppingWallClock clockB(1718000000001, 1);
    BoardModel a(10);
    BoardModel b(10);
    a.setWallClock(&clockA);
    b.setWallClock(&clockB);
    a.dealNewBoard();
    b.dealNewBoard();
    EXPECT_NE(a.dataMap(), b.dataMap());
}

TEST(Deal, DropsAStaleHint) {
    engine::SteppingWallClock clock(77, 1);
    BoardModel board(10);
    board.setWallClock(&clock);
    board.setDataMap(mapWithTiles({{0, 0, 1}, {1, 0, 1}}));
    ASSERT_FALSE(board.isDeadStatus());
    board.dealNewBoard();
    BoardModel copy(10);
    copy.setDataMap(board.dataMap());
    ASSERT_EQ(board.hintPositions().size(), 2u);
    // The copy has no recorded hint and must search the new map. Equal hints then prove that the
    // dealt board's hint comes from its own tiles and not from the earlier (0,0) and (1,0).
    EXPECT_FALSE(copy.isDeadStatus());
    EXPECT_EQ(copy.hintPositions(), board.hintPositions());
}

}  // namespace

// A board dealt afresh for a rejoined match loses the pairs already cleared:
// whole pairs only, never the last one, and what is left has a linkable pair.
TEST_F(DeadBoard, TakingOutClearedPairsKeepsWholePairsAndALiveRest) {
    struct Case {
        int pairs;
        int taken;
    };
    // The 70 cells hold 35 pairs and one must stay, so 34 is the most that can go: 35 and 99 are
    // both cut to 34, and a negative request takes none.
    const Case cases[] = {{0, 0}, {1, 1}, {12, 12}, {34, 34}, {35, 34}, {99, 34}, {-3, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.pairs);
        // Each case needs a full board, because the fixture's board is shared and the case before
        // has emptied part of it.
        board.dealNewBoard();
        const std::map<int, int> before = countValues(board.dataMap());
        owner.events.clear();
        EXPECT_EQ(board.takeOutPairs(c.pairs), c.taken);
        const std::map<int, int> after = countValues(board.dataMap());
        // A full board has no entry for 0, and at(0) would throw, hence the test when nothing was
        // taken.
        EXPECT_EQ(after.count(0) != 0 ? after.at(0) : 0, 2 * c.taken);
        for (const auto& [type, count] : after) {
            if (type == 0) {
                continue;
            }
            EXPECT_EQ(count % 2, 0) << "type " << type << " lost half a pair";
            // The at call also catches a type that was not on the board before, by throwing.
            EXPECT_LE(count, before.at(type));
        }
        // Called before the events are counted, since on an emptied board this call would itself
        // report a game over.
        EXPECT_FALSE(board.isDeadStatus());
        EXPECT_EQ(owner.count("gameover"), 0);
        // However many pairs go, the owner is told to redraw once, and not at all when none were
        // taken.
        EXPECT_EQ(owner.count("refresh"), c.taken > 0 ? 1 : 0);
    }
}
