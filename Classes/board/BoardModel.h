#pragma once
// BoardModel: the tile grid of one match and its rules — coordinates, the
// deal, pair selection, the link search, dead-board detection with its hint
// pair, the reshuffle and the removal of a linked pair.
//
// It is plain data and logic: no nodes, no sprites, no timers. Whatever a
// player would see is reported to the owning scene through BoardOwner. Both
// match scenes own one; `mivo-board` and the benchmarks drive it directly.
//
// Coordinates. x runs left to right over 7 columns, y top to bottom over 10
// rows; cell (x, y) is entry x × 10 + y of the map. The ring x = −1, x = 7,
// y = −1, y = 10 is a virtual border that holds no tile and counts as empty;
// only link paths contain it. Map values: 0 empty, 1 … 10 a tile type.
//
// Threads: main thread only. The random source is the process-wide lrand48
// generator (see BoardRandom.h).

#include <array>
#include <cstddef>
#include <initializer_list>
#include <vector>

#include "board/BoardVec2.h"

namespace engine {
class WallClock;
}

class BoardOwner;

class BoardModel {
  public:
    static constexpr int kGridWidth = 7;
    static constexpr int kGridHeight = 10;
    static constexpr int kCellCount = kGridWidth * kGridHeight;
    static constexpr int kMaxIconCount = 10;
    static constexpr int kCellPitch = 95;
    static constexpr int kEdgeInset = 43;
    static constexpr float kTouchCeiling = 70.0f;
    static constexpr float kOriginX = 75.0f;

    using DataMap = std::array<int, kCellCount>;
    using PositionList = std::vector<BoardVec2>;

    /// `iconCount` above 10 is cut to 10; 0 or less deals a one-type board.
    /// `originY` is the scene y of row 0 (see originYForDesignType).
    explicit BoardModel(int iconCount, float originY = 1100.0f);

    /// 970 for design type 1, else 1100.
    static float originYForDesignType(int designType);

    // --- wiring -------------------------------------------------------------

    /// Receives the board's reports; null (the default) drops them. Not owned.
    void setOwner(BoardOwner* owner) { owner_ = owner; }
    /// On: also log the straight, one-corner and x-axis two-corner links and
    /// the touch's map coordinates (the friend-fight scene's board). Off: only
    /// the y-axis two-corner line is logged.
    void setLogsEveryLink(bool on) { logsEveryLink_ = on; }
    /// The clock seedRandom reads; null (the default) means the process's
    /// current wall clock at each reading. Not owned.
    void setWallClock(const engine::WallClock* clock) { wallClock_ = clock; }

    // --- fields -------------------------------------------------------------

    float originX() const { return originX_; }
    float originY() const { return originY_; }
    int gridWidth() const { return gridWidth_; }
    int gridHeight() const { return gridHeight_; }
    int iconCount() const { return iconCount_; }

    int leftCleanCount() const { return leftCleanCount_; }
    void setLeftCleanCount(int n) { leftCleanCount_ = n; }
    int rightCleanCount() const { return rightCleanCount_; }
    void setRightCleanCount(int n) { rightCleanCount_ = n; }
    bool isGameStarted() const { return isGameStarted_; }
    void setGameStarted(bool on) { isGameStarted_ = on; }
    /// While set, selection is refused.
    bool isGameOver() const { return isGameOver_; }
    void setGameOver(bool on) { isGameOver_ = on; }
    bool isPaused() const { return isPaused_; }
    void setPaused(bool on) { isPaused_ = on; }

    const DataMap& dataMap() const { return dataMap_; }
    void setDataMap(const DataMap& map) { dataMap_ = map; }
    /// The value of cell (x, y); a position outside the map (the virtual
    /// ring or beyond) reads as empty.
    int cellValue(int x, int y) const {
        if (x < 0 || x >= kGridWidth || y < 0 || y >= kGridHeight) {
            return 0;
        }
        return dataMap_[static_cast<std::size_t>(x) * kGridHeight + static_cast<std::size_t>(y)];
    }
    int cellValue(BoardVec2 p) const { return cellValue(p.ix(), p.iy()); }
    /// Ignored outside the map.
    void setCellValue(int x, int y, int value);

    /// The tile waiting for its partner: 0 or 1 entry.
    const PositionList& selectedPositions() const { return selectedPositions_; }
    /// A pair known to be linkable: 0 or 2 entries.
    const PositionList& hintPositions() const { return hintPositions_; }
    /// The path of the last successful link test, 2 to 4 points.
    const PositionList& linkPath() const { return linkPath_; }
    void clearSelectedPositions() { selectedPositions_.clear(); }
    void clearHintPositions() { hintPositions_.clear(); }
    void clearLinkPath() { linkPath_.clear(); }

    /// A restart: clears the three flags, the three position lists and both
    /// clean counts. The map is left for the next deal.
    void resetForRestart();

    // --- coordinates --------------------------------------------------------

    /// x × gridHeight + y: the index of the cell's sprite.
    int indexToVectorIndex(int x, int y) const;
    /// The scene position of the centre of cell (x, y).
    BoardVec2 indexToScenePosition(int x, int y) const;
    /// The scene position of a link-line corner; virtual border cells are
    /// pulled 43 units towards the board, 52 beyond the outermost centres.
    BoardVec2 indexToDrawPosition(int x, int y) const;
    /// The cell under a scene position; each coordinate outside the grid is −1.
    BoardVec2 scenePositionToIndex(float px, float py) const;

    // --- deal and selection -------------------------------------------------

    /// Deals the solved, ordered layout; the caller shuffles it.
    void initDataMap();
    /// The start of a match: initDataMap, then changeDataMap at least once and
    /// again while the board is dead. Empties the hint pair first (a hint of an
    /// old board would skip the dead-board test). Returns the number of
    /// reshuffles. The result has a hint pair.
    int dealNewBoard();
    /// A touch ended at scene position (px, py): ignores it above the touch
    /// ceiling, outside the grid and on empty cells, else addSelectedMapPosit.
    void selectAtScenePosition(float px, float py);
    /// The selection step for the tile at (x, y).
    void addSelectedMapPosit(int x, int y);

    // --- link search --------------------------------------------------------

    /// True when a and b share a row or a column and every cell strictly
    /// between them is empty.
    bool isLinkStraight(BoardVec2 a, BoardVec2 b) const;
    /// The empty run right of p (nearest first, then the right border cell if
    /// the run reaches the edge), then the run left of p likewise.
    void extendPointsX(BoardVec2 p, PositionList& out) const;
    /// The same along p's column: downwards (increasing y) first, then upwards.
    void extendPointsY(BoardVec2 p, PositionList& out) const;
    /// True when p1 and p2 differ, hold the same value and a path of at most
    /// two turns through empty or virtual cells joins them; the path found is
    /// then in linkPath(). p1 = p2 leaves linkPath() as it was; any other
    /// failure empties it.
    bool isLink(BoardVec2 p1, BoardVec2 p2);

    // --- dead board, reshuffle, removal -------------------------------------

    /// True when tiles remain but none of them link. On false the board has a
    /// hint pair, or is empty (then the owner's boardGameOver was called).
    /// Overwrites linkPath().
    bool isDeadStatus();
    /// Reshuffles all 70 cells, holes included, and empties the selection.
    void changeDataMap();
    /// Reshuffles until the board is not dead, then refreshes every tile.
    void checkMapStatus();
    /// Reports boardRefreshAll.
    void refreshIconMap();
    /// The board's share of removing a linked pair: empties both cells and,
    /// when the pair touches the hint pair, searches again and reshuffles if
    /// needed. The scene calls it from clearIcon after counting the clear and
    /// starting the two destroy animations, so that a reshuffle's refresh
    /// reaches sprites that are already being destroyed.
    void removeLinkedPair(BoardVec2 p1, BoardVec2 p2);
    /// Removes the hint pair as if the player had linked it (reports
    /// boardLinkFound, whose drawLine removes it).
    void autoClear();
    /// A board dealt afresh for a match already under way (a rejoin after a
    /// restart): takes out `pairs` pairs as if they had been cleared, at
    /// most all but one, reshuffles (at least once, so the holes are spread
    /// as in play, then while dead) and refreshes every tile. Returns the
    /// pairs taken out.
    int takeOutPairs(int pairs);

  private:
    const engine::WallClock& clock() const;
    void setPath(std::initializer_list<BoardVec2> points);
    bool findPartner(int x, int y, int type);

    float originX_ = kOriginX;
    float originY_;
    int gridWidth_ = kGridWidth;
    int gridHeight_ = kGridHeight;
    int iconCount_;
    int leftCleanCount_ = 0;
    int rightCleanCount_ = 0;
    bool isGameStarted_ = false;
    bool isGameOver_ = false;
    bool isPaused_ = false;
    DataMap dataMap_{};
    PositionList selectedPositions_;
    PositionList hintPositions_;
    PositionList linkPath_;

    BoardOwner* owner_ = nullptr;
    const engine::WallClock* wallClock_ = nullptr;
    bool logsEveryLink_ = false;
    // Scratch lists of the two-corner search, kept so the search allocates
    // nothing after the first call.
    PositionList extendA_;
    PositionList extendB_;
};
