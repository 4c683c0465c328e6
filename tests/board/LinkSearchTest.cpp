// The link search: which path is found, in which order, and what is logged.

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "BoardTestSupport.h"
#include "board/BoardModel.h"
#include "engine/core/Log.h"

namespace {

using boardtest::mapFromRows;
using boardtest::pathText;

// Runs the link search on small hand-drawn boards and compares the exact path and the exact log
// lines. One table of boards feeds three table-driven tests: each case loads its rows into a new
// BoardModel, calls isLink between the two listed points, then checks linkPath or the captured
// log. Two further tests pick cases 0 and 3 of that table by index, so inserting or reordering
// cases changes what they check. The last two tests skip isLink and call the extension and
// straight-line helpers directly on boards of their own.
struct LinkCase {
    const char* name;
    // One string per board row from y = 0 down, seven cells each, with '.' for an empty cell. In
    // the second case rows[1] and rows[4] hold a 1 in column 2, which gives the pair (2,1) and
    // (2,4).
    std::vector<std::string> rows;
    int x1, y1, x2, y2;
    const char* path;         // "" when no link
    // For two corners, the axis named is that of the first and last segments, not of the one
    // joining the corners: 1,0 1,-1 4,-1 4,0 leaves along y and expects the y line, though its
    // long middle part runs along x. It is nullptr where no link exists.
    const char* verboseLine;  // the friend-fight board's line for this kind
};

// 9 is a wall of some other type; 1 the pair under test.
const LinkCase kLinkCases[] = {
    {"side by side links straight",
     {"1 1 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     0,
     0,
     1,
     0,
     "0,0 1,0",
     "=== 是直线连接"},
    {"straight across empty cells in a column",
     {"9 9 9 9 9 9 9", "9 9 1 9 9 9 9", "9 9 . 9 9 9 9", "9 9 . 9 9 9 9", "9 9 1 9 9 9 9",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     2,
     1,
     2,
     4,
     "2,1 2,4",
     "=== 是直线连接"},
    {"right run comes before the left border",
     {"9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "1 . 9 9 9 9 9", "9 . 9 9 9 9 9", "9 . 9 9 9 9 9",
      "1 . 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     0,
     2,
     0,
     5,
     "0,2 1,2 1,5 0,5",
     "=== 有两个拐角 = x轴"},
    {"blocked right run goes around the left border",
     {"9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "1 9 9 9 9 9 9", "9 . 9 9 9 9 9", "9 . 9 9 9 9 9",
      "1 . 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     0,
     2,
     0,
     5,
     "0,2 -1,2 -1,5 0,5",
     "=== 有两个拐角 = x轴"},
    {"different types never link, even side by side",
     {"1 2 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     0,
     0,
     1,
     0,
     "",
     nullptr},
    {"through the virtual row above the board",
     {"9 1 9 9 1 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     1,
     0,
     4,
     0,
     "1,0 1,-1 4,-1 4,0",
     "=== 有两个拐角 = y轴"},
    {"through the virtual row below the board",
     {"9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 . 9 9 9 9 9", "9 . 9 1 9 1 9"},
     3,
     9,
     5,
     9,
     "3,9 3,10 5,10 5,9",
     "=== 有两个拐角 = y轴"},
    {"a path of three turns is rejected",
     {"9 9 9 9 9 9 9", "9 1 9 9 9 9 9", "9 . . 9 9 9 9", "9 9 . 1 9 9 9", "9 9 9 9 9 9 9",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     1,
     1,
     3,
     3,
     "",
     nullptr},
    {"corner (p1.x, p2.y) wins over (p2.x, p1.y)",
     {"9 9 9 9 9 9 9", "9 1 . . 9 9 9", "9 . . . 9 9 9", "9 . . 1 9 9 9", "9 9 9 9 9 9 9",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     1,
     1,
     3,
     3,
     "1,1 1,3 3,3",
     "=== 有一个拐角"},
    {"the second corner when the first is taken",
     {"9 9 9 9 9 9 9", "9 1 . . 9 9 9", "9 9 9 . 9 9 9", "9 9 9 1 9 9 9", "9 9 9 9 9 9 9",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     1,
     1,
     3,
     3,
     "1,1 3,1 3,3",
     "=== 有一个拐角"},
    {"around the right side",
     {"9 9 9 9 9 9 9", "9 9 9 9 9 . 1", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 . . 1",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     6,
     1,
     6,
     4,
     "6,1 7,1 7,4 6,4",
     "=== 有两个拐角 = x轴"},
    {"two corners joined along a column inside the board",
     {"1 . 9 9 9 9 9", "9 . 9 9 9 9 9", "9 . 1 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9",
      "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"},
     0,
     0,
     2,
     2,
     "0,0 1,0 1,2 2,2",
     "=== 有两个拐角 = x轴"},
};

TEST(LinkSearch, EdgeCases) {
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.name);
        // A new board per case keeps a path found in one case from showing up in the next.
        BoardModel board(10);
        board.setDataMap(mapFromRows(c.rows));
        const bool linked = board.isLink(BoardVec2::cell(c.x1, c.y1), BoardVec2::cell(c.x2, c.y2));
        // Wrapping the path in std::string compares its text; comparing the bare pointer with ""
        // would compare addresses. An empty expected path doubles as the expectation that isLink
        // returns false.
        EXPECT_EQ(linked, std::string(c.path) != "");
        EXPECT_EQ(pathText(board.linkPath()), c.path);
    }
}

TEST(LinkSearch, OnlyTheYAxisTwoCornerLineIsLoggedByDefault) {
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.name);
        BoardModel board(10);
        board.setDataMap(mapFromRows(c.rows));
        // The capture starts after the map is loaded, so the exact comparison below is about what
        // the search itself writes.
        engine::LogCapture logs;
        board.isLink(BoardVec2::cell(c.x1, c.y1), BoardVec2::cell(c.x2, c.y2));
        // The null check has to come first, because building a std::string from nullptr is
        // undefined behaviour. Straight, one-corner and x-axis links therefore expect an empty log
        // here, just like the failed searches.
        const bool yAxis =
            c.verboseLine != nullptr && std::string(c.verboseLine) == "=== 有两个拐角 = y轴";
        EXPECT_EQ(logs.lines(),
                  yAxis ? std::vector<std::string>{c.verboseLine} : std::vector<std::string>{});
    }
}

TEST(LinkSearch, FriendFightBoardLogsEveryKindOfLink) {
    for (const LinkCase& c : kLinkCases) {
        SCOPED_TRACE(c.name);
        BoardModel board(10);
        // With this switch on, straight and one-corner links are logged too, one line per link. A
        // search that fails still writes nothing, which the nullptr cases check.
        board.setLogsEveryLink(true);
        board.setDataMap(mapFromRows(c.rows));
        engine::LogCapture logs;
        board.isLink(BoardVec2::cell(c.x1, c.y1), BoardVec2::cell(c.x2, c.y2));
        EXPECT_EQ(logs.lines(), c.verboseLine != nullptr ? std::vector<std::string>{c.verboseLine}
                                                         : std::vector<std::string>{});
    }
}

// The two kinds of false differ in what they leave behind. Asking for a link from a point to
// itself returns early enough to keep the earlier path, while a failed search between two
// different points clears it. A caller must therefore go by the return value and not take a
// non-empty linkPath as success.
TEST(LinkSearch, SamePointLeavesThePathAndAFailureEmptiesIt) {
    BoardModel board(10);
    board.setDataMap(mapFromRows(kLinkCases[0].rows));
    ASSERT_TRUE(board.isLink(BoardVec2(0, 0), BoardVec2(1, 0)));
    EXPECT_FALSE(board.isLink(BoardVec2(0, 0), BoardVec2(0, 0)));
    EXPECT_EQ(pathText(board.linkPath()), "0,0 1,0");
    EXPECT_FALSE(board.isLink(BoardVec2(0, 0), BoardVec2(2, 0)));  // 1 vs 9
    EXPECT_TRUE(board.linkPath().empty());
}

TEST(LinkSearch, PathRunsFromTheFirstArgumentToTheSecond) {
    BoardModel board(10);
    board.setDataMap(mapFromRows(kLinkCases[3].rows));
    // This is the left-border case with its ends swapped. The same detour through x = -1 is found,
    // but listed from (0,5) to (0,2), so the path follows the argument order and not the board
    // order.
    ASSERT_TRUE(board.isLink(BoardVec2(0, 5), BoardVec2(0, 2)));
    EXPECT_EQ(pathText(board.linkPath()), "0,5 -1,5 -1,2 0,2");
}

TEST(LinkSearch, ExtensionListsNearestFirstWithBorderCells) {
    BoardModel board(10);
    board.setDataMap(mapFromRows(
        {"9 9 9 9 9 9 9", "9 9 9 9 9 9 9", ". . 1 . . 9 .", "9 9 . 9 9 9 9", "9 9 9 9 9 9 9",
         "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"}));
    // The list starts with an unrelated point to show that each call replaces the contents of out
    // instead of adding to them.
    BoardModel::PositionList out{BoardVec2(5, 5)};
    board.extendPointsX(BoardVec2(2, 2), out);
    // The right run comes first and stops before the 9 at (5,2), so the empty cell (6,2) behind it
    // is not listed. The left run then reaches the board edge and goes one step further, to the
    // virtual cell at x = -1. The start cell itself is not part of the list.
    EXPECT_EQ(pathText(out), "3,2 4,2 1,2 0,2 -1,2");
    board.extendPointsY(BoardVec2(2, 2), out);
    // Downwards (2,3) is empty and (2,4) blocks; upwards (2,1) blocks at once, so no border cell
    // is added on that side.
    EXPECT_EQ(pathText(out), "2,3");
    board.extendPointsX(BoardVec2(6, 2), out);  // on the edge: the border first
    EXPECT_EQ(pathText(out), "7,2");
    board.extendPointsY(BoardVec2(0, 9), out);
    EXPECT_EQ(pathText(out), "0,10");
    board.extendPointsY(BoardVec2(3, 0), out);
    EXPECT_EQ(pathText(out), "3,-1");
}

// Just the cells strictly between the two points count. From (0,0) to (3,0) these are the empty
// (1,0) and (2,0), so the 9s at both ends do no harm; going on to (4,0) puts the 9 at (3,0) in the
// way. Neighbours have nothing between them and pass. A point also passes with itself, although
// isLink refuses that pair.
TEST(LinkSearch, StraightTestIgnoresItsEnds) {
    BoardModel board(10);
    board.setDataMap(mapFromRows(
        {"9 . . 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9",
         "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"}));
    EXPECT_TRUE(board.isLinkStraight(BoardVec2(0, 0), BoardVec2(3, 0)));
    EXPECT_TRUE(board.isLinkStraight(BoardVec2(0, 0), BoardVec2(0, 1)));
    EXPECT_FALSE(board.isLinkStraight(BoardVec2(0, 0), BoardVec2(4, 0)));
    EXPECT_FALSE(board.isLinkStraight(BoardVec2(0, 0), BoardVec2(0, 2)));
    EXPECT_FALSE(board.isLinkStraight(BoardVec2(0, 0), BoardVec2(1, 1)));  // not on a line
    EXPECT_TRUE(board.isLinkStraight(BoardVec2(2, 5), BoardVec2(2, 5)));
}

}  // namespace
