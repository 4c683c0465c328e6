// Board rules: link search worst cases, dead-board detection, a whole deal,
// the simulated opponent's plan.

#include <benchmark/benchmark.h>

#include <array>
#include <string>
#include <vector>

#include "board/BoardModel.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "match/SystemAIPlan.h"
#include "net/QYMD5Encode.h"

namespace {

using Rows = std::array<const char*, 10>;

BoardModel::DataMap mapFromRows(const Rows& rows) {
    BoardModel::DataMap map{};
    for (int y = 0; y < 10; ++y) {
        const std::string row = rows[static_cast<size_t>(y)];
        for (int x = 0; x < 7; ++x) {
            map[static_cast<size_t>(x * 10 + y)] =
                std::stoi(row.substr(static_cast<size_t>(3 * x), 2));
        }
    }
    return map;
}

// The board's log lines would dominate what is measured.
struct QuietLog {
    QuietLog() {
        engine::setLogSink([](const std::string&) {});
    }
};
const QuietLog quiet;

// Two opposite corners with long empty runs along both axes that never meet:
// found by hill-climbing the number of cells the failing search looks at.
const Rows kCornerToCorner = {
    " 2  0  0  0  0  0  1", " 0  0  0  0  2  2  0", " 0  0  0  2  2  2  0", " 0  0  0  0  0  2  0",
    " 0  0  0  2  2  2  0", " 0  0  0  0  2  2  0", " 0  0  2  2  2  2  0", " 0  2  2  0  0  0  0",
    " 0  0  2  0  0  0  0", " 1  0  0  0  0  0  2"};

// Two tiles in columns 1 and 3 with long runs in their columns, each reaching
// a different border, and a wall in column 2 that fails every row test.
const Rows kWallBetweenColumns = {
    " 0  0  2  2  0  0  0", " 0  0  2  0  0  0  0", " 0  0  2  0  0  0  0", " 0  0  2  0  0  0  0",
    " 0  0  2  0  0  0  0", " 0  1  2  1  0  0  0", " 0  0  2  0  0  0  0", " 0  0  2  0  0  0  0",
    " 0  0  2  0  0  0  0", " 0  2  2  0  0  0  0"};

// A full board with the dealt multiset (types 1–5 four pairs, 6–10 three)
// in which no pair links: every one of its 215 equal pairs is searched.
const Rows kFullDeadBoard = {" 6  9  2  8  7  4  1", " 5  7  3  5  4  3  6", " 4  2 10  2 10  5  7",
                             " 7  8  1  3  8  4  8", " 9  5  6  2  4  1  2", " 1  3  9  6  8 10  9",
                             "10  9  7  3  4  9  3", " 8  5  1  2  6  7  5", " 3  4  5  1  2  1 10",
                             " 2  3  6 10  1  5  4"};

// 50 tiles, dead.
const Rows kDeadBoard50 = {" 0  5  0  0  4  9  0", " 8  0  3 10  6  2  7", " 3  2  7  5  8  0  0",
                           " 6  9  0  0  1  5  6", " 0  0  4  2  9  6 10", " 0  1  7  1  0  2  0",
                           "10  8  3  2  4  0  1", " 2  0  5  4  5  3  0", " 7  1  3  8 10  1  4",
                           " 9  3  4  0  0  0  5"};

// The four crossed tiles of the rules' own example.
const Rows kDeadFourTiles = {" 0  0  0  0  0  0  0", " 0  0  0  0  0  0  0", " 0  0  1  2  0  0  0",
                             " 0  0  2  1  0  0  0", " 0  0  0  0  0  0  0", " 0  0  0  0  0  0  0",
                             " 0  0  0  0  0  0  0", " 0  0  0  0  0  0  0", " 0  0  0  0  0  0  0",
                             " 0  0  0  0  0  0  0"};

void benchFailingLink(benchmark::State& state, const Rows& rows, BoardVec2 p1, BoardVec2 p2) {
    BoardModel board(10);
    board.setDataMap(mapFromRows(rows));
    if (board.isLink(p1, p2)) {
        state.SkipWithError("the case links; it is meant to fail");
        return;
    }
    for (auto _ : state) {
        benchmark::DoNotOptimize(board.isLink(p1, p2));
    }
}

void BM_IsLinkFails_CornerToCorner(benchmark::State& state) {
    benchFailingLink(state, kCornerToCorner, BoardVec2(0, 9), BoardVec2(6, 0));
}
BENCHMARK(BM_IsLinkFails_CornerToCorner);

void BM_IsLinkFails_WallBetweenColumns(benchmark::State& state) {
    benchFailingLink(state, kWallBetweenColumns, BoardVec2(1, 5), BoardVec2(3, 5));
}
BENCHMARK(BM_IsLinkFails_WallBetweenColumns);

void benchDeadStatus(benchmark::State& state, const Rows& rows, bool expectDead) {
    BoardModel board(10);
    board.setDataMap(mapFromRows(rows));
    if (board.isDeadStatus() != expectDead) {
        state.SkipWithError("the case has the wrong state");
        return;
    }
    for (auto _ : state) {
        board.clearHintPositions();
        benchmark::DoNotOptimize(board.isDeadStatus());
    }
}

void BM_IsDeadStatus_FullDeadBoard(benchmark::State& state) {
    benchDeadStatus(state, kFullDeadBoard, true);
}
BENCHMARK(BM_IsDeadStatus_FullDeadBoard);

void BM_IsDeadStatus_Dead50Tiles(benchmark::State& state) {
    benchDeadStatus(state, kDeadBoard50, true);
}
BENCHMARK(BM_IsDeadStatus_Dead50Tiles);

void BM_IsDeadStatus_DeadFourTiles(benchmark::State& state) {
    benchDeadStatus(state, kDeadFourTiles, true);
}
BENCHMARK(BM_IsDeadStatus_DeadFourTiles);

// Freshly dealt boards (the search a match starts with), 64 different deals
// taken in turn.
void BM_IsDeadStatus_FreshBoard(benchmark::State& state) {
    std::vector<BoardModel::DataMap> maps;
    for (std::int64_t t = 0; t < 64; ++t) {
        engine::SteppingWallClock clock(1718000000000 + 977 * t, 1);
        BoardModel board(10);
        board.setWallClock(&clock);
        board.initDataMap();
        board.changeDataMap();
        maps.push_back(board.dataMap());
    }
    BoardModel board(10);
    size_t i = 0;
    for (auto _ : state) {
        board.setDataMap(maps[i++ % maps.size()]);
        board.clearHintPositions();
        benchmark::DoNotOptimize(board.isDeadStatus());
    }
}
BENCHMARK(BM_IsDeadStatus_FreshBoard);

void BM_Deal(benchmark::State& state) {
    engine::SteppingWallClock clock(1718000000000, 1);
    BoardModel board(10);
    board.setWallClock(&clock);
    for (auto _ : state) {
        benchmark::DoNotOptimize(board.dealNewBoard());
    }
}
BENCHMARK(BM_Deal);

void BM_SystemAIPlan(benchmark::State& state) {
    engine::SteppingWallClock clock(1718000000000, 1);
    const SystemAIDifficulty difficulty = {85, 65, 55, 40, 60, 75, 85};
    std::vector<bool> plan;
    for (auto _ : state) {
        plan.clear();
        appendSystemAIPlan(plan, difficulty, clock);
        benchmark::DoNotOptimize(plan.size());
    }
}
BENCHMARK(BM_SystemAIPlan);

void BM_MD5_FollowToken(benchmark::State& state) {
    // The size of the follow request's signed text.
    const std::string text = std::string(20, 'k') + "{\"id\":\"123456\",\"user_by_id\":\"654321\"}";
    for (auto _ : state) {
        benchmark::DoNotOptimize(QYMD5Encode::MD5Encode(text));
    }
}
BENCHMARK(BM_MD5_FollowToken);

}  // namespace

BENCHMARK_MAIN();
