// isLink against an independent search over many random boards: it finds a
// link exactly when a path of at most two turns through empty or virtual
// cells exists, and every path it returns is such a path.

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <deque>
#include <random>
#include <string>

#include "BoardTestSupport.h"
#include "board/BoardModel.h"
#include "engine/core/Log.h"

namespace {

constexpr int kW = BoardModel::kGridWidth;
constexpr int kH = BoardModel::kGridHeight;
// The searched area: the board and its virtual ring (x −1 … 7, y −1 … 10).
constexpr int kRingW = kW + 2;
constexpr int kRingH = kH + 2;

/// The board's x × 10 + y cell order, computed in size_t.
size_t cellIndex(int x, int y) {
    return static_cast<size_t>(x) * kH + static_cast<size_t>(y);
}

class Grid {
  public:
    explicit Grid(const BoardModel::DataMap& map) : map_(map) {}

    bool inRing(int x, int y) const { return x >= -1 && x <= kW && y >= -1 && y <= kH; }
    bool onBoard(int x, int y) const { return x >= 0 && x < kW && y >= 0 && y < kH; }
    int value(int x, int y) const { return onBoard(x, y) ? map_[cellIndex(x, y)] : 0; }
    bool passable(int x, int y) const { return inRing(x, y) && value(x, y) == 0; }

  private:
    const BoardModel::DataMap& map_;
};

constexpr int kDx[4] = {1, -1, 0, 0};
constexpr int kDy[4] = {0, 0, 1, -1};

/// Fewest turns of a path from tile (x1, y1) to every tile of the board,
/// through passable cells only, by a 0-1 breadth-first search over (cell,
/// direction) states; −1 where no path exists. Indexed x × 10 + y.
std::array<int, BoardModel::kCellCount> fewestTurnsFrom(const Grid& grid, int x1, int y1) {
    constexpr int kInf = 1 << 20;
    std::array<std::array<std::array<int, 4>, kRingH>, kRingW> best;
    for (auto& column : best) {
        for (auto& cell : column) {
            cell.fill(kInf);
        }
    }
    const auto slot = [&best](int x, int y, int d) -> int& {
        // The ring starts at −1, so shift by one before indexing.
        const int rx = x + 1;
        const int ry = y + 1;
        return best[static_cast<size_t>(rx)][static_cast<size_t>(ry)][static_cast<size_t>(d)];
    };
    struct State {
        int x, y, dir, turns;
    };
    std::deque<State> queue;
    // Leaving the first tile in any direction costs no turn.
    for (int d = 0; d < 4; ++d) {
        queue.push_back({x1, y1, d, 0});
        slot(x1, y1, d) = 0;
    }
    std::array<int, BoardModel::kCellCount> answer;
    answer.fill(kInf);
    while (!queue.empty()) {
        const State s = queue.front();
        queue.pop_front();
        if (s.turns > slot(s.x, s.y, s.dir)) {
            continue;
        }
        for (int d = 0; d < 4; ++d) {
            const int nx = s.x + kDx[d];
            const int ny = s.y + kDy[d];
            const int turns = s.turns + (d == s.dir ? 0 : 1);
            if (grid.onBoard(nx, ny) && grid.value(nx, ny) != 0) {
                // A tile ends the path: it is a possible partner, never a step.
                int& a = answer[cellIndex(nx, ny)];
                a = std::min(a, turns);
                continue;
            }
            if (!grid.passable(nx, ny)) {
                continue;
            }
            if (turns < slot(nx, ny, d)) {
                slot(nx, ny, d) = turns;
                if (d == s.dir) {
                    queue.push_front({nx, ny, d, turns});
                } else {
                    queue.push_back({nx, ny, d, turns});
                }
            }
        }
    }
    for (int& a : answer) {
        a = a == kInf ? -1 : a;
    }
    return answer;
}

int fewestTurns(const Grid& grid, int x1, int y1, int x2, int y2) {
    return fewestTurnsFrom(grid, x1, y1)[cellIndex(x2, y2)];
}

/// Why `path` is not a valid link between p1 and p2, or "" when it is.
std::string pathFault(const Grid& grid, const BoardModel::PositionList& path, BoardVec2 p1,
                      BoardVec2 p2) {
    if (path.size() < 2 || path.size() > 4) {
        return "length " + std::to_string(path.size());
    }
    if (!(path.front() == p1) || !(path.back() == p2)) {
        return "wrong ends";
    }
    for (size_t i = 0; i < path.size(); ++i) {
        const BoardVec2 p = path[i];
        if (p.x != static_cast<float>(p.ix()) || p.y != static_cast<float>(p.iy())) {
            return "not a whole-number point";
        }
        if (!grid.inRing(p.ix(), p.iy())) {
            return "point outside the ring";
        }
        if (i > 0 && i + 1 < path.size() && !grid.passable(p.ix(), p.iy())) {
            return "corner on a tile";
        }
    }
    int previousDir = -1;
    for (size_t i = 0; i + 1 < path.size(); ++i) {
        const int ax = path[i].ix();
        const int ay = path[i].iy();
        const int bx = path[i + 1].ix();
        const int by = path[i + 1].iy();
        if ((ax != bx) == (ay != by)) {
            return "segment not along one axis";
        }
        const int dir = ax != bx ? 0 : 1;
        if (dir == previousDir) {
            return "two segments along the same axis";
        }
        previousDir = dir;
        const int sx = (bx > ax) - (bx < ax);
        const int sy = (by > ay) - (by < ay);
        for (int x = ax + sx, y = ay + sy; x != bx || y != by; x += sx, y += sy) {
            if (!grid.passable(x, y)) {
                return "segment crosses a tile";
            }
        }
    }
    return "";
}

BoardModel::DataMap randomMap(std::mt19937& rng) {
    // Few types and a varied share of holes give many equal pairs and every
    // kind of path, from crowded to nearly empty boards.
    std::uniform_int_distribution<int> types(1, 3);
    std::uniform_real_distribution<double> unit(0.0, 1.0);
    const double emptyShare = 0.1 + 0.8 * unit(rng);
    BoardModel::DataMap map{};
    for (int& cell : map) {
        cell = unit(rng) < emptyShare ? 0 : types(rng);
    }
    return map;
}

TEST(LinkProperty, MatchesAnIndependentSearchOnRandomBoards) {
    std::mt19937 rng(20240611);
    engine::LogCapture quiet;
    int links = 0;
    int misses = 0;
    for (int round = 0; round < 400; ++round) {
        const BoardModel::DataMap map = randomMap(rng);
        const Grid grid(map);
        BoardModel board(10);
        board.setDataMap(map);
        for (int a = 0; a < BoardModel::kCellCount; ++a) {
            if (map[static_cast<size_t>(a)] == 0) {
                continue;
            }
            const std::array<int, BoardModel::kCellCount> turnsTo =
                fewestTurnsFrom(grid, a / kH, a % kH);
            for (int b = 0; b < BoardModel::kCellCount; ++b) {
                const int x1 = a / kH, y1 = a % kH, x2 = b / kH, y2 = b % kH;
                if (a == b || map[static_cast<size_t>(a)] == 0 ||
                    map[static_cast<size_t>(b)] == 0) {
                    continue;
                }
                const BoardVec2 p1 = BoardVec2::cell(x1, y1);
                const BoardVec2 p2 = BoardVec2::cell(x2, y2);
                const bool linked = board.isLink(p1, p2);
                const bool sameType = map[static_cast<size_t>(a)] == map[static_cast<size_t>(b)];
                const int turns = turnsTo[static_cast<size_t>(b)];
                const bool expected = sameType && turns >= 0 && turns <= 2;
                ASSERT_EQ(linked, expected) << "round " << round << " (" << x1 << "," << y1 << ")-("
                                            << x2 << "," << y2 << ") turns " << turns;
                if (linked) {
                    ++links;
                    ASSERT_EQ(pathFault(grid, board.linkPath(), p1, p2), "")
                        << "round " << round << " path " << boardtest::pathText(board.linkPath());
                } else {
                    ++misses;
                    ASSERT_TRUE(board.linkPath().empty());
                }
            }
        }
    }
    // Both answers must have been exercised many times.
    EXPECT_GT(links, 10000);
    EXPECT_GT(misses, 10000);
}

TEST(LinkProperty, TheIndependentSearchCountsTurns) {
    // Guard the checker itself on the three-turn staircase and a straight pair.
    const BoardModel::DataMap map = boardtest::mapFromRows(
        {"9 9 9 9 9 9 9", "9 1 9 9 9 9 9", "9 . . 9 9 9 9", "9 9 . 1 9 9 9", "9 9 9 9 9 9 9",
         "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9", "9 9 9 9 9 9 9"});
    const Grid grid(map);
    EXPECT_EQ(fewestTurns(grid, 1, 1, 3, 3), 3);
    EXPECT_EQ(fewestTurns(grid, 1, 1, 2, 1), 0);
    EXPECT_EQ(fewestTurns(grid, 0, 0, 6, 0), 2);   // over the top
    EXPECT_EQ(fewestTurns(grid, 3, 5, 3, 7), -1);  // walled in
}

}  // namespace
