#pragma once
// Helpers of the board tests: boards written as text, and an owner that
// records what the board reports (and can play the scene's part of a clear).

#include <sstream>
#include <string>
#include <vector>

#include "board/BoardModel.h"
#include "board/BoardOwner.h"
#include "engine/core/Log.h"

namespace boardtest {

// The board logs on every two-corner link; tests that look at log lines
// capture them, the rest keep the output readable.
inline const bool kQuietLogs = (engine::setLogSink([](const std::string&) {}), true);

/// Ten rows of seven values, row y = 0 first; '.' is an empty cell.
inline BoardModel::DataMap mapFromRows(const std::vector<std::string>& rows) {
    BoardModel::DataMap map{};
    for (int y = 0; y < BoardModel::kGridHeight; ++y) {
        std::istringstream in(rows.at(static_cast<size_t>(y)));
        for (int x = 0; x < BoardModel::kGridWidth; ++x) {
            std::string word;
            in >> word;
            map[static_cast<size_t>(x) * BoardModel::kGridHeight + static_cast<size_t>(y)] =
                word == "." ? 0 : std::stoi(word);
        }
    }
    return map;
}

/// A board with only the given tiles; every other cell empty.
struct Tile {
    int x, y, type;
};
inline BoardModel::DataMap mapWithTiles(const std::vector<Tile>& tiles, int fill = 0) {
    BoardModel::DataMap map{};
    map.fill(fill);
    for (const Tile& t : tiles) {
        map[static_cast<size_t>(t.x) * BoardModel::kGridHeight + static_cast<size_t>(t.y)] = t.type;
    }
    return map;
}

inline std::string pathText(const BoardModel::PositionList& path) {
    std::string out;
    for (const BoardVec2 p : path) {
        if (!out.empty()) {
            out += ' ';
        }
        out += std::to_string(p.ix());
        out += ',';
        out += std::to_string(p.iy());
    }
    return out;
}

/// Records the board's reports as text lines. With `actAsScene`, a found link
/// is removed the way the scenes' drawLine / clearIcon do it.
class RecordingOwner : public BoardOwner {
  public:
    explicit RecordingOwner(BoardModel& board, bool actAsScene = false)
        : board_(board), actAsScene_(actAsScene) {
        board_.setOwner(this);
    }
    ~RecordingOwner() override { board_.setOwner(nullptr); }

    void boardTileSelected(int x, int y) override {
        events.push_back("selected " + std::to_string(x) + "," + std::to_string(y));
    }
    void boardTileDeselected(int x, int y) override {
        events.push_back("deselected " + std::to_string(x) + "," + std::to_string(y));
    }
    void boardLinkFound() override {
        events.push_back("link " + pathText(board_.linkPath()));
        if (actAsScene_) {
            const BoardModel::PositionList path = board_.linkPath();
            board_.removeLinkedPair(path.front(), path.back());
        }
    }
    void boardRefreshAll() override { events.push_back("refresh"); }
    void boardGameOver() override { events.push_back("gameover"); }

    int count(const std::string& event) const {
        int n = 0;
        for (const std::string& e : events) {
            n += e == event ? 1 : 0;
        }
        return n;
    }

    std::vector<std::string> events;

  private:
    BoardModel& board_;
    bool actAsScene_;
};

}  // namespace boardtest
