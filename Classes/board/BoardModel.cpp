/*
 * Keeps the board as one column-by-column array of tile values and runs the match on it. A touch
 * becomes a cell, a second selected cell is tested against the first by isLink, and the owner
 * hears the result; the cells are emptied later, through removeLinkedPair. The dead-board scan and
 * autoClear rely on the same isLink, so they also overwrite linkPath_. A two-entry hintPositions_
 * makes isDeadStatus answer without searching, so the hint has to be emptied before the test
 * whenever one of its tiles may have moved or gone.
 */
#include "board/BoardModel.h"

#include <algorithm>
#include <cmath>
#include <utility>

#include "board/BoardOwner.h"
#include "board/BoardRandom.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"

namespace {

// The ten tile types dealt; their order is shuffled before every deal.
constexpr int kTypeListSize = 10;

}  // namespace

BoardModel::BoardModel(int iconCount, float originY)
    : originY_(originY), iconCount_(std::min(iconCount, kMaxIconCount)) {
    selectedPositions_.reserve(1);
    hintPositions_.reserve(2);
    linkPath_.reserve(4);
    // The longest run is along a column: 9 other cells plus both border cells make 11 entries, so
    // 12 is enough and the search does not allocate while it fills these lists.
    extendA_.reserve(kGridHeight + 2);
    extendB_.reserve(kGridHeight + 2);
}

float BoardModel::originYForDesignType(int designType) {
    return designType == 1 ? 970.0f : 1100.0f;
}

void BoardModel::setCellValue(int x, int y, int value) {
    // Both axes need their own test. Without the one on y, cell (0, 10) would compute entry 10,
    // which belongs to cell (1, 0).
    if (x < 0 || x >= gridWidth_ || y < 0 || y >= gridHeight_) {
        return;
    }
    dataMap_[static_cast<size_t>(x) * static_cast<size_t>(gridHeight_) + static_cast<size_t>(y)] =
        value;
}

void BoardModel::resetForRestart() {
    isGameOver_ = false;
    isGameStarted_ = false;
    isPaused_ = false;
    selectedPositions_.clear();
    hintPositions_.clear();
    linkPath_.clear();
    leftCleanCount_ = 0;
    rightCleanCount_ = 0;
}

const engine::WallClock& BoardModel::clock() const {
    return wallClock_ != nullptr ? *wallClock_ : engine::WallClock::current();
}

// --- coordinates -------------------------------------------------------------

int BoardModel::indexToVectorIndex(int x, int y) const {
    return x * gridHeight_ + y;
}

// Scene y grows upwards while rows count downwards, hence the minus sign. With originY 1100, cell
// (2, 3) lies at (75 + 190, 1100 − 285) = (265, 815).
BoardVec2 BoardModel::indexToScenePosition(int x, int y) const {
    return BoardVec2(originX_ + static_cast<float>(kCellPitch * x),
                     originY_ - static_cast<float>(kCellPitch * y));
}

BoardVec2 BoardModel::indexToDrawPosition(int x, int y) const {
    BoardVec2 p = indexToScenePosition(x, y);
    const float inset = static_cast<float>(kEdgeInset);
    // Column −1 would be centred at 75 − 95 = −20 and is drawn at 23; column 7 moves from 740 to
    // 697. The axes are handled separately, so a border corner is shifted only across the edge it
    // lies beyond.
    if (x == -1) {
        p.x += inset;
    } else if (x == gridWidth_) {
        p.x -= inset;
    }
    if (y == -1) {
        p.y -= inset;
    } else if (y == gridHeight_) {
        p.y += inset;
    }
    return p;
}

namespace {

// ceil in double, then truncation to int; anything outside [0, limit) (NaN
// included) is −1. Comparing before converting keeps huge inputs defined.
int cellIndexFromRatio(float ratio, int limit) {
    // A ratio above −1 and up to 0 gives cell 0: ceil(−0.5) is −0.0, which still passes the test
    // against 0.0.
    const double c = std::ceil(static_cast<double>(ratio));
    if (!(c >= 0.0 && c < static_cast<double>(limit))) {
        return -1;
    }
    return static_cast<int>(c);
}

}  // namespace

// Because of the inset and the rounding up, column 0 takes px above 23 up to 118, and with originY
// 1100 row 0 takes py from 1057 to just below 1152. Each following cell is shifted by one pitch of
// 95.
BoardVec2 BoardModel::scenePositionToIndex(float px, float py) const {
    const float inset = static_cast<float>(kEdgeInset);
    const float pitch = static_cast<float>(kCellPitch);
    const int ix = cellIndexFromRatio((px - inset - originX_) / pitch, gridWidth_);
    const int iy = cellIndexFromRatio((originY_ - (py + inset)) / pitch, gridHeight_);
    return BoardVec2::cell(ix, iy);
}

// --- deal and selection --------------------------------------------------------

void BoardModel::initDataMap() {
    int types[kTypeListSize];
    for (int i = 0; i < kTypeListSize; ++i) {
        types[i] = i + 1;
    }
    seedRandom(clock());
    // The multiplier is 9 − j on purpose: entry 9 − j only stays in place when
    // rand01 returns 1.0. k never exceeds 9 − j, so it is always in range.
    for (int j = 0; j < kTypeListSize; ++j) {
        const int last = kTypeListSize - 1 - j;
        const int k = static_cast<int>(rand01() * static_cast<float>(last));
        std::swap(types[k], types[last]);
    }
    // Two consecutive cells get the same type, so each type occurs an even number of times and the
    // board can be emptied in pairs. Only the first iconCount_ entries of the shuffled list are
    // used, so the shuffle also picks which types appear. With 10 types, the 35 pairs give the
    // first five types 8 tiles each and the other five 6 each.
    int k = 0;
    int filled = 0;
    for (int x = 0; x < gridWidth_; ++x) {
        for (int y = 0; y < gridHeight_; ++y) {
            setCellValue(x, y, types[k]);
            if (++filled % 2 == 0) {
                ++k;
                if (k >= iconCount_) {
                    k = 0;
                }
            }
        }
    }
}

int BoardModel::dealNewBoard() {
    hintPositions_.clear();
    initDataMap();
    int shuffles = 0;
    // The ordered layout is full of neighbouring pairs and would pass the dead-board test at once,
    // so the shuffle has to come before the first test.
    do {
        changeDataMap();
        ++shuffles;
    } while (isDeadStatus());
    return shuffles;
}

void BoardModel::selectAtScenePosition(float px, float py) {
    // With originY 1100, touches above 1170 leave here before being logged. Those from 1152 to
    // 1170 go on, get row −1 from the conversion and are dropped by the cell test.
    if (py > originY_ + kTouchCeiling) {
        return;
    }
    const BoardVec2 cell = scenePositionToIndex(px, py);
    if (logsEveryLink_) {
        engine::log("转化成 Map坐标 (%f,%f)", static_cast<double>(cell.x),
                    static_cast<double>(cell.y));
    }
    if (cell.x >= 0 && cell.y >= 0 && cellValue(cell) > 0) {
        addSelectedMapPosit(cell.ix(), cell.iy());
    }
}

void BoardModel::addSelectedMapPosit(int x, int y) {
    if (isGameOver_) {
        return;
    }
    const BoardVec2 touched = BoardVec2::cell(x, y);
    if (selectedPositions_.size() == 1) {
        // A copy, because the list is cleared below while this position is still needed for the
        // link test and the deselect report.
        const BoardVec2 first = selectedPositions_.front();
        if (first == touched) {
            engine::log("点击同一个icon");
            return;
        }
        engine::log("两个坐标 [%d,%d] , [%d,%d]", first.ix(), first.iy(), x, y);
        if (owner_ != nullptr) {
            owner_->boardTileSelected(x, y);
        }
        // Cleared before the owner hears of a link: boardLinkFound may remove tiles and reshuffle
        // from inside the call, and no old selection may be left by then.
        selectedPositions_.clear();
        if (isLink(first, touched)) {
            engine::log("可以连接");
            if (owner_ != nullptr) {
                owner_->boardLinkFound();
            }
        } else {
            engine::log("不可以连接");
            // After a failed link the newly touched tile becomes the waiting one and only the
            // earlier tile is deselected. Touching A, then B, then C with no link between A and B
            // therefore tests B against C.
            selectedPositions_.assign(1, touched);
            if (owner_ != nullptr) {
                owner_->boardTileDeselected(first.ix(), first.iy());
            }
        }
        return;
    }
    selectedPositions_.assign(1, touched);
    if (owner_ != nullptr) {
        owner_->boardTileSelected(x, y);
    }
}

// --- link search -----------------------------------------------------------------

namespace {

// The search itself works on the map through functions of this file only, so
// that the compiler can inline them into isLink even in position-independent
// builds (where public members may be interposed and are called out of line).
constexpr int kW = BoardModel::kGridWidth;
// The search uses these constants, the other loops use gridWidth_ and gridHeight_. Both must hold
// the same values, or search and scans would disagree on where the border lies.
constexpr int kH = BoardModel::kGridHeight;

// The virtual ring (and anything beyond it) counts as empty.
inline bool emptyAt(const BoardModel::DataMap& map, int x, int y) {
    if (x < 0 || x >= kW || y < 0 || y >= kH) {
        return true;
    }
    // Only 0 counts as empty. The dead-board scan skips negative values as well, so a negative
    // cell would block paths without counting as a tile.
    return map[static_cast<size_t>(x) * kH + static_cast<size_t>(y)] == 0;
}

// Tests only the cells strictly between a and b, so neighbouring cells always pass. The ends may
// hold tiles; a caller that uses an end as a corner has to check that it is empty itself.
bool straightLink(const BoardModel::DataMap& map, BoardVec2 a, BoardVec2 b) {
    const int ax = a.ix();
    const int ay = a.iy();
    const int bx = b.ix();
    const int by = b.iy();
    if (ax == bx) {
        const int lo = std::min(ay, by);
        const int hi = std::max(ay, by);
        bool clear = true;
        for (int y = lo + 1; y < hi && clear; ++y) {
            clear = emptyAt(map, ax, y);
        }
        if (clear) {
            return true;
        }
        // A blocked column still gets the row test below; it can only pass
        // for equal points, which passed above already.
    }
    if (ay == by) {
        const int lo = std::min(ax, bx);
        const int hi = std::max(ax, bx);
        for (int x = lo + 1; x < hi; ++x) {
            if (!emptyAt(map, x, ay)) {
                return false;
            }
        }
        return true;
    }
    return false;
}

// Collects the cells p can reach along its row, without p itself. For p = (4, 2) with (5, 2) and
// (6, 2) empty, the right side gives (5, 2), (6, 2), (7, 2); if (6, 2) holds a tile it gives only
// (5, 2), and the border stays out of reach.
void extendAlongX(const BoardModel::DataMap& map, BoardVec2 p, BoardModel::PositionList& out) {
    out.clear();
    const int x = p.ix();
    const int y = p.iy();
    if (x == kW - 1) {
        out.push_back(BoardVec2::cell(kW, y));
    } else {
        for (int i = x + 1; i < kW && emptyAt(map, i, y); ++i) {
            out.push_back(BoardVec2::cell(i, y));
            if (i == kW - 1) {
                out.push_back(BoardVec2::cell(kW, y));
            }
        }
    }
    if (x == 0) {
        out.push_back(BoardVec2::cell(-1, y));
    } else {
        for (int i = x - 1; i >= 0 && emptyAt(map, i, y); --i) {
            out.push_back(BoardVec2::cell(i, y));
            if (i == 0) {
                out.push_back(BoardVec2::cell(-1, y));
            }
        }
    }
}

// Column counterpart of extendAlongX. From (2, 8) with (2, 9) empty, the downward run is (2, 9),
// (2, 10).
void extendAlongY(const BoardModel::DataMap& map, BoardVec2 p, BoardModel::PositionList& out) {
    out.clear();
    const int x = p.ix();
    const int y = p.iy();
    if (y == kH - 1) {
        out.push_back(BoardVec2::cell(x, kH));
    } else {
        for (int i = y + 1; i < kH && emptyAt(map, x, i); ++i) {
            out.push_back(BoardVec2::cell(x, i));
            if (i == kH - 1) {
                out.push_back(BoardVec2::cell(x, kH));
            }
        }
    }
    if (y == 0) {
        out.push_back(BoardVec2::cell(x, -1));
    } else {
        for (int i = y - 1; i >= 0 && emptyAt(map, x, i); --i) {
            out.push_back(BoardVec2::cell(x, i));
            if (i == 0) {
                out.push_back(BoardVec2::cell(x, -1));
            }
        }
    }
}

}  // namespace

bool BoardModel::isLinkStraight(BoardVec2 a, BoardVec2 b) const {
    return straightLink(dataMap_, a, b);
}

void BoardModel::extendPointsX(BoardVec2 p, PositionList& out) const {
    extendAlongX(dataMap_, p, out);
}

void BoardModel::extendPointsY(BoardVec2 p, PositionList& out) const {
    extendAlongY(dataMap_, p, out);
}

void BoardModel::setPath(std::initializer_list<BoardVec2> points) {
    linkPath_.assign(points.begin(), points.end());
}

// Tries no turn, then one, then two, so linkPath_ gets a path with the fewest turns, though not
// necessarily the shortest. The value comparison does not refuse two empty cells, since 0 equals
// 0; selectAtScenePosition and isDeadStatus filter those out beforehand.
bool BoardModel::isLink(BoardVec2 p1, BoardVec2 p2) {
    if (p1 == p2) {
        return false;
    }
    linkPath_.clear();
    if (cellValue(p1) != cellValue(p2)) {
        return false;
    }
    if (straightLink(dataMap_, p1, p2)) {
        if (logsEveryLink_) {
            engine::log("=== 是直线连接");
        }
        setPath({p1, p2});
        return true;
    }
    // For (1, 2) and (4, 6) the corners are (1, 6) and (4, 2). When the tiles share a row or
    // column, both corners fall on the tiles themselves, which are not empty, so this step finds
    // nothing.
    for (const BoardVec2 corner : {BoardVec2(p1.x, p2.y), BoardVec2(p2.x, p1.y)}) {
        if (emptyAt(dataMap_, corner.ix(), corner.iy()) && straightLink(dataMap_, p1, corner) &&
            straightLink(dataMap_, corner, p2)) {
            if (logsEveryLink_) {
                engine::log("=== 有一个拐角");
            }
            setPath({p1, corner, p2});
            return true;
        }
    }
    // Two corners, middle segment along y: the corners share a column.
    extendAlongX(dataMap_, p1, extendA_);
    extendAlongX(dataMap_, p2, extendB_);
    // Each a is already reachable from p1 and each b from p2, so only the segment between them is
    // left to test. The first match wins: right of p1 before left, nearest first.
    for (const BoardVec2 a : extendA_) {
        for (const BoardVec2 b : extendB_) {
            if (a.x != b.x) {
                continue;
            }
            // The border columns hold no tiles, so two points there always connect. Tiles at (0,
            // 0) and (0, 2) with (0, 1) occupied can link through (−1, 0) and (−1, 2).
            const bool aroundSide = a.ix() == -1 || a.ix() == kW;
            if (aroundSide || straightLink(dataMap_, a, b)) {
                if (logsEveryLink_) {
                    engine::log("=== 有两个拐角 = x轴");
                }
                setPath({p1, a, b, p2});
                return true;
            }
        }
    }
    // Two corners, middle segment along x: the corners share a row.
    extendAlongY(dataMap_, p1, extendA_);
    extendAlongY(dataMap_, p2, extendB_);
    // Same search with rows and columns exchanged. Tiles at (2, 9) and (4, 9) with (3, 9) occupied
    // link through (2, 10) and (4, 10).
    for (const BoardVec2 a : extendA_) {
        for (const BoardVec2 b : extendB_) {
            if (a.y != b.y) {
                continue;
            }
            const bool aroundEnd = a.iy() == -1 || a.iy() == kH;
            if (aroundEnd || straightLink(dataMap_, a, b)) {
                setPath({p1, a, b, p2});
                engine::log("=== 有两个拐角 = y轴");
                return true;
            }
        }
    }
    return false;
}

// --- dead board, reshuffle, removal -------------------------------------------

bool BoardModel::findPartner(int x, int y, int type) {
    const BoardVec2 first = BoardVec2::cell(x, y);
    // Partners in scan order after (x, y): the rest of its row, then every
    // following row.
    int x2 = x + 1;
    // Looking only forward is enough, because a pair with an earlier tile was already tried when
    // the scan stood on that tile. The first row starts at x + 1, later ones at 0; from column 6
    // the inner loop is skipped for the first row.
    for (int y2 = y; y2 < gridHeight_; ++y2, x2 = 0) {
        for (; x2 < gridWidth_; ++x2) {
            if (cellValue(x2, y2) != type) {
                continue;
            }
            const BoardVec2 second = BoardVec2::cell(x2, y2);
            if (isLink(first, second)) {
                hintPositions_.assign({first, second});
                return true;
            }
        }
    }
    return false;
}

bool BoardModel::isDeadStatus() {
    // A stored hint is taken as proof without checking the map. setDataMap and setCellValue do not
    // touch it, so code that changes cells through them has to empty a hint that may no longer
    // hold.
    if (hintPositions_.size() == 2) {
        return false;
    }
    bool empty = true;
    for (int y = 0; y < gridHeight_; ++y) {
        for (int x = 0; x < gridWidth_; ++x) {
            const int type = cellValue(x, y);
            if (type <= 0) {
                continue;
            }
            empty = false;
            if (findPartner(x, y, type)) {
                return false;
            }
        }
    }
    // An empty board also answers false, which stops the reshuffle loops that repeat while the
    // board is dead.
    if (empty) {
        if (owner_ != nullptr) {
            owner_->boardGameOver();
        }
        engine::log("@@@@@@@@@@ GAME-OVER @@@@@@@@@");
        return false;
    }
    return true;
}

void BoardModel::changeDataMap() {
    seedRandom(clock());
    const float width = static_cast<float>(gridWidth_);
    const float height = static_cast<float>(gridHeight_);
    for (int x = 0; x < gridWidth_; ++x) {
        for (int y = 0; y < gridHeight_; ++y) {
            // Both numbers are drawn before the range test, so a skipped swap uses up as many
            // random values as a made one. Draws of 0.5 and 0.5 give cell (3, 5), entry 35.
            const int rx = static_cast<int>(rand01() * width);
            const int ry = static_cast<int>(rand01() * height);
            // rand01 can return 1.0, which points one past the grid: skip.
            if (rx < 0 || rx >= gridWidth_ || ry < 0 || ry >= gridHeight_) {
                continue;
            }
            // Swapping only moves values around, so the number of tiles of each type stays the
            // same and pairs remain complete.
            std::swap(dataMap_[static_cast<size_t>(indexToVectorIndex(x, y))],
                      dataMap_[static_cast<size_t>(indexToVectorIndex(rx, ry))]);
        }
    }
    // The stored position may now hold a different tile. The hint list is not cleared here;
    // callers reach this point with it already empty.
    selectedPositions_.clear();
}

void BoardModel::checkMapStatus() {
    if (!isDeadStatus()) {
        return;
    }
    // Ends with probability 1: a dead board still holds two tiles of a type.
    do {
        changeDataMap();
    } while (isDeadStatus());
    refreshIconMap();
}

void BoardModel::refreshIconMap() {
    if (owner_ != nullptr) {
        owner_->boardRefreshAll();
    }
}

void BoardModel::removeLinkedPair(BoardVec2 p1, BoardVec2 p2) {
    setCellValue(p1.ix(), p1.iy(), 0);
    setCellValue(p2.ix(), p2.iy(), 0);
    if (hintPositions_.size() != 2) {
        return;
    }
    // A hint pair that keeps both tiles stays linkable, because removing other tiles only opens
    // more cells. The costly search is therefore needed only when a hint tile goes.
    const auto touches = [&](BoardVec2 h) { return h == p1 || h == p2; };
    if (touches(hintPositions_[0]) || touches(hintPositions_[1])) {
        // Must come before checkMapStatus, or isDeadStatus would accept the old pair and skip the
        // search. If the last tiles have just gone, that search reports boardGameOver from inside
        // this call.
        hintPositions_.clear();
        checkMapStatus();
    }
}

void BoardModel::autoClear() {
    if (hintPositions_.size() != 2) {
        engine::log(
            "############# 自动消除的时候，没有可以消除的Icon（检测死局的时候出现问题） "
            "###############");
        return;
    }
    const BoardVec2 first = hintPositions_[0];
    const BoardVec2 second = hintPositions_[1];
    // Run again even though the pair is known to link: searches since then may have overwritten
    // linkPath_, and the owner reads the path from there.
    if (isLink(first, second)) {
        if (owner_ != nullptr) {
            owner_->boardLinkFound();
        }
    } else {
        engine::log(
            "############# "
            "自动消除的时候，提示的两个连线出现了不能连接情况（检测死局的时候出现问题） "
            "###############");
    }
}

int BoardModel::takeOutPairs(int pairs) {
    std::array<int, kMaxIconCount + 1> waiting{};  // per type: 1 + the cell of a lone tile
    int tiles = 0;
    for (int value : dataMap_) {
        tiles += value > 0 ? 1 : 0;
    }
    // The last pair stays: an empty board would end the match here.
    const int wanted = std::min(pairs, tiles / 2 - 1);
    // With 70 tiles, a request for 100 pairs is cut to 34. On an empty board the limit is −1, so
    // the loop below does not start and 0 is returned.
    int taken = 0;
    // Pairs up equal types in storage order without a link test. For values 3, 5, 3 in the first
    // cells, cell 0 waits under type 3, cell 1 under type 5, and cell 2 then empties cells 0 and
    // 2. Removing two of a type at a time keeps the counts even.
    for (std::size_t cell = 0; cell < dataMap_.size() && taken < wanted; ++cell) {
        const int type = dataMap_[cell];
        // The upper limit also keeps the index inside waiting, whose entries run from 0 to 10.
        if (type <= 0 || type > kMaxIconCount) {
            continue;
        }
        int& lone = waiting[static_cast<std::size_t>(type)];
        if (lone == 0) {
            lone = static_cast<int>(cell) + 1;
            continue;
        }
        dataMap_[static_cast<std::size_t>(lone - 1)] = 0;
        dataMap_[cell] = 0;
        lone = 0;
        ++taken;
    }
    if (taken > 0) {
        // Shuffled, holes included, as a board in play looks.
        hintPositions_.clear();
        do {
            changeDataMap();
        } while (isDeadStatus());
        // Reported once, after the loop, so the owner sees only the final arrangement and none of
        // the dead ones in between.
        refreshIconMap();
    }
    return taken;
}
