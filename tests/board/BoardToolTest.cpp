// mivo-board's five commands and its handling of bad input, run as the
// built program.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "board/BoardModel.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "match/SystemAIPlan.h"

#ifndef MIVO_BOARD_TOOL
#error "MIVO_BOARD_TOOL must name the mivo-board binary"
#endif

namespace {

// status is the exit code, or -1 when the program did not exit normally, such as after a signal.
struct ToolRun {
    int status = -1;
    std::string out;
    std::string err;
};

// Reads in binary so bytes compare exactly; a file that cannot be opened gives an empty string.
std::string readFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

// Runs the tool through the shell with its three standard streams tied to temporary files, then
// reads the results back and deletes the files. The process id and a counter keep the names apart
// between parallel test processes and between runs in one process.
ToolRun runTool(const std::string& args, const std::string& input = "") {
    static int counter = 0;
    const std::string base = ::testing::TempDir() + "mivo_board_" + std::to_string(getpid()) + "_" +
                             std::to_string(counter++);
    {
        // The inner scope closes the file, so the input is written out before the tool opens it.
        std::ofstream in(base + ".in", std::ios::binary);
        in << input;
    }
    // args stays unquoted so the shell splits it into words; the paths are quoted because they may
    // hold spaces.
    const std::string command = std::string("'") + MIVO_BOARD_TOOL + "' " + args + " < '" + base +
                                ".in' > '" + base + ".out' 2> '" + base + ".err'";
    const int raw = std::system(command.c_str());
    ToolRun run;
    run.status = WIFEXITED(raw) ? WEXITSTATUS(raw) : -1;
    run.out = readFile(base + ".out");
    run.err = readFile(base + ".err");
    for (const char* ext : {".in", ".out", ".err"}) {
        std::remove((base + ext).c_str());
    }
    return run;
}

// The board as the tool prints it: row y = 0 first, values parted by single spaces, 0 for an empty
// cell.
std::string boardText(const BoardModel& board) {
    std::string out;
    for (int y = 0; y < 10; ++y) {
        for (int x = 0; x < 7; ++x) {
            if (x > 0) {
                out += ' ';
            }
            out += std::to_string(board.cellValue(x, y));
        }
        out += "\n";
    }
    return out;
}

// A full board of one type, so any two neighbours link. Each row is 14 bytes with its newline,
// which is why 14 * 9 bytes below are nine rows.
const std::string kWalls =
    "9 9 9 9 9 9 9\n9 9 9 9 9 9 9\n9 9 9 9 9 9 9\n9 9 9 9 9 9 9\n9 9 9 9 9 9 9\n"
    "9 9 9 9 9 9 9\n9 9 9 9 9 9 9\n9 9 9 9 9 9 9\n9 9 9 9 9 9 9\n9 9 9 9 9 9 9\n";

// Deals the same board in this process from the same clock reading and compares the whole output
// byte for byte: the ten rows, the hint pair, then dealNewBoard's count of reshuffles.
TEST(BoardTool, DealMatchesTheBoardModel) {
    for (const int icons : {10, 4}) {
        const std::int64_t t = 1718000000000 + icons;
        const ToolRun run =
            runTool("deal --icons " + std::to_string(icons) + " --clock-ms " + std::to_string(t));
        ASSERT_EQ(run.status, 0) << run.err;
        engine::SteppingWallClock clock(t, 1);
        BoardModel board(icons);
        board.setWallClock(&clock);
        engine::LogCapture quiet;
        const int shuffles = board.dealNewBoard();
        const BoardModel::PositionList& h = board.hintPositions();
        const std::string expected = boardText(board) + "hint " + std::to_string(h[0].ix()) + " " +
                                     std::to_string(h[0].iy()) + " " + std::to_string(h[1].ix()) +
                                     " " + std::to_string(h[1].iy()) + "\nshuffles " +
                                     std::to_string(shuffles) + "\n";
        EXPECT_EQ(run.out, expected);
        EXPECT_EQ(run.err, "");
    }
}

// Run b spells out the default step of 1 and run c uses the = form in another order, so equal
// output covers both spellings.
TEST(BoardTool, DealIsReproducibleAndTakesTheStep) {
    const ToolRun a = runTool("deal --icons 10 --clock-ms 1700000000000");
    const ToolRun b = runTool("deal --icons 10 --clock-ms 1700000000000 --clock-step-ms 1");
    const ToolRun c = runTool("deal --clock-step-ms=1 --icons=10 --clock-ms=1700000000000");
    EXPECT_EQ(a.out, b.out);
    EXPECT_EQ(a.out, c.out);
    std::istringstream lines(a.out);
    std::string line;
    int n = 0;
    while (std::getline(lines, line)) {
        ++n;
    }
    // Ten board rows, the hint line and the shuffles line.
    EXPECT_EQ(n, 12);
}

TEST(BoardTool, LinkAnswersEachQuery) {
    const std::string board =
        "9 1 9 9 1 9 9\n"
        "9 9 9 9 9 9 9\n"
        "1 . 9 9 9 9 9\n"
        "9 . 9 9 9 9 9\n"
        "9 . 9 9 9 9 9\n"
        "1 . 9 9 9 9 9\n"
        "9 9 9 9 9 9 9\n"
        "9 9 9 9 9 9 9\n"
        "9 9 9 9 9 9 9\n"
        "9 9 9 9 9 2 2\n";
    std::string input = board;
    for (char& c : input) {
        // The tool takes 0 for an empty cell; the dots only make the gap visible above.
        c = c == '.' ? '0' : c;
    }
    // In order: over the top through row -1, outside the board; through the empty cells of column
    // 1; two neighbours; a 9 against a 1; a cell against itself. The blank line between queries
    // gets no answer, so six lines give five.
    input += "1 0 4 0\n0 2 0 5\n\n5 9 6 9\n0 0 1 0\n0 2 0 2\n";
    const ToolRun run = runTool("link", input);
    ASSERT_EQ(run.status, 0) << run.err;
    EXPECT_EQ(run.out,
              "yes 1,0 1,-1 4,-1 4,0\n"
              "yes 0,2 1,2 1,5 0,5\n"
              "yes 5,9 6,9\n"
              "no\n"
              "no\n");
    EXPECT_EQ(run.err, "");
}

// Covers the three answers: the first linkable pair, dead when tiles remain but none link, and
// empty when no tile is left.
TEST(BoardTool, DeadNamesTheHintOrTheState) {
    EXPECT_EQ(runTool("dead", kWalls).out, "hint 0 0 1 0\n");

    std::string rows;
    const char* deadRows[10] = {"0 0 0 0 0 0 0", "0 0 0 0 0 0 0", "0 0 1 2 0 0 0", "0 0 2 1 0 0 0",
                                "0 0 0 0 0 0 0", "0 0 0 0 0 0 0", "0 0 0 0 0 0 0", "0 0 0 0 0 0 0",
                                "0 0 0 0 0 0 0", "0 0 0 0 0 0 0"};
    for (const char* r : deadRows) {
        rows += std::string(r) + "\n";
    }
    EXPECT_EQ(runTool("dead", rows).out, "dead\n");

    std::string empty;
    for (int y = 0; y < 10; ++y) {
        empty += "0 0 0 0 0 0 0\r\n";  // CR LF line ends are fine too
    }
    const ToolRun run = runTool("dead", empty);
    EXPECT_EQ(run.status, 0);
    EXPECT_EQ(run.out, "empty\n");
    EXPECT_EQ(run.err, "") << "the board's log lines stay off standard output and error";
    // With --log the same run sends the board's log lines to standard error.
    EXPECT_NE(runTool("dead --log", empty).err.find("GAME-OVER"), std::string::npos);
}

// Rebuilds the plan in this process from the same clock reading; the tool prints one digit per
// entry, 1 for true.
TEST(BoardTool, PlanMatchesTheLibrary) {
    const ToolRun run = runTool("plan --clock-ms 1718000000000 --percent 85,65,55,40,60,75,85");
    ASSERT_EQ(run.status, 0) << run.err;
    engine::SteppingWallClock clock(1718000000000, 1);
    std::vector<bool> plan;
    appendSystemAIPlan(plan, {85, 65, 55, 40, 60, 75, 85}, clock);
    std::string expected;
    for (const bool b : plan) {
        expected.push_back(b ? '1' : '0');
    }
    EXPECT_EQ(run.out, expected + "\n");

    EXPECT_EQ(runTool("plan --clock-ms 5 --percent 100,100,100,100,100,100,100").out,
              std::string(35, '1') + "\n");
    // A first percentage of 0 is accepted and still gives 35 ones, as many as seven times 100.
    const ToolRun clamped = runTool("plan --clock-ms 5 --percent 0,100,100,100,100,100,100");
    EXPECT_EQ(clamped.status, 0);
    EXPECT_EQ(std::count(clamped.out.begin(), clamped.out.end(), '1'), 35);
}

TEST(BoardTool, Md5DigestsStandardInputUpToTheFirstZeroByte) {
    EXPECT_EQ(runTool("md5", "").out, "d41d8cd98f00b204e9800998ecf8427e\n");
    EXPECT_EQ(runTool("md5", "message digest").out, "f96b697d7cb7938d525a2f31aaf161d0\n");
    // The length 8 is given because the string would otherwise end at the zero byte; the tool must
    // receive the bytes after it and leave them out of the digest of abc.
    EXPECT_EQ(runTool("md5", std::string("abc\0zzz\n", 8)).out,
              "900150983cd24fb0d6963f7d28e17f72\n");
}

// One bad call: the arguments, the standard input, and text that its error line must contain.
struct BadCase {
    const char* name;
    std::string args;
    std::string input;
    const char* mentions;  // part of the one error line
};

// kWalls with one row replaced; rows count from 0, as in the tool's messages.
std::string replaceRow(int row, const std::string& text) {
    std::istringstream in(kWalls);
    std::string line;
    std::string out;
    for (int y = 0; std::getline(in, line); ++y) {
        out += (y == row ? text : line) + "\n";
    }
    return out;
}

TEST(BoardTool, BadInputGetsOneErrorLineAndExitStatus2) {
    const BadCase cases[] = {
        {"no command", "", "", "missing command"},
        {"unknown command", "solve", "", "unknown command 'solve'"},
        {"short board", "dead", kWalls.substr(0, 14 * 9), "short board"},
        {"short row", "dead", replaceRow(4, "9 9 9 9 9 9"), "board row 4 has 6 values"},
        {"long row", "link", replaceRow(0, "9 9 9 9 9 9 9 9"), "board row 0 has 8 values"},
        {"value above 10", "dead", replaceRow(3, "9 9 11 9 9 9 9"), "value 11 outside 0"},
        {"negative value", "link", replaceRow(9, "9 9 9 9 9 9 -1"), "value -1 outside 0"},
        {"not a number", "dead", replaceRow(2, "9 9 x 9 9 9 9"), "'x' is not an integer"},
        {"x outside the board", "link", kWalls + "0 0 1 0\n7 0 1 0\n", "(7, 0) outside the board"},
        {"y outside the board", "link", kWalls + "0 0 0 10\n", "(0, 10) outside the board"},
        {"negative coordinate", "link", kWalls + "0 -1 0 1\n", "(0, -1) outside the board"},
        {"short query", "link", kWalls + "0 0 1\n", "query 1: expected 4 integers"},
        {"input after a dead board", "dead", kWalls + "1 2 3\n", "unexpected input"},
        {"missing icons", "deal --clock-ms 5", "", "missing option --icons"},
        {"missing clock", "deal --icons 10", "", "missing option --clock-ms"},
        {"option without value", "deal --icons 10 --clock-ms", "", "--clock-ms needs a value"},
        {"bad number", "deal --icons ten --clock-ms 5", "", "--icons: 'ten' is not an integer"},
        {"unknown option", "deal --icons 10 --clock-ms 5 --seed 3", "", "unknown option --seed"},
        {"clock out of range", "deal --icons 10 --clock-ms 99999999999999999", "", "out of range"},
        {"missing percent", "plan --clock-ms 5", "", "missing option --percent"},
        {"six percentages", "plan --clock-ms 5 --percent 1,2,3,4,5,6", "", "expected 7"},
        {"eight percentages", "plan --clock-ms 5 --percent 1,2,3,4,5,6,7,8", "", "expected 7"},
        {"empty percentage", "plan --clock-ms 5 --percent 1,,3,4,5,6,7", "", "expected 7"},
        {"stray argument", "md5 extra", "", "unexpected argument 'extra'"},
    };
    for (const BadCase& c : cases) {
        // Names the case in failure messages, since all cases share these checks.
        SCOPED_TRACE(c.name);
        const ToolRun run = runTool(c.args, c.input);
        EXPECT_EQ(run.status, 2);
        // Holds even when a good query comes before the bad one, as in the case with (7, 0), so no
        // answer may be printed until the queries have been checked.
        EXPECT_EQ(run.out, "");
        EXPECT_NE(run.err.find(c.mentions), std::string::npos) << run.err;
        EXPECT_EQ(std::count(run.err.begin(), run.err.end(), '\n'), 1) << run.err;
    }
}

}  // namespace
