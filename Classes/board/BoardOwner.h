#pragma once
// BoardOwner: what a BoardModel tells the scene that owns it. The board keeps
// only plain data; every change a player sees (a tile's look, the link line,
// a whole-board refresh, the end of the match) goes through these calls, and
// the scene turns them into tile-sprite and scene operations.
//
// All calls arrive on the main thread, synchronously, from inside the board
// operation that caused them; the owner may call back into the board (e.g.
// linkFound → drawLine → clearIcon → BoardModel::removeLinkedPair).

class BoardOwner {
  public:
    virtual ~BoardOwner() = default;

    /// The tile at (x, y) became the selected one: `setupSelected(true)`.
    virtual void boardTileSelected(int x, int y) = 0;
    /// The tile at (x, y) lost its selected look: `setupSelected(false)`.
    virtual void boardTileDeselected(int x, int y) = 0;
    /// `linkPath()` holds a fresh path between two tiles: the scene draws it
    /// and removes its two end tiles (`drawLine`).
    virtual void boardLinkFound() = 0;
    /// Every cell may have a new value and no tile is selected any more: each
    /// sprite plays its type-change animation to its cell's value
    /// (`refreshIconMap`).
    virtual void boardRefreshAll() = 0;
    /// The board holds no tile any more: the scene's `GameOver()`.
    virtual void boardGameOver() = 0;
};
