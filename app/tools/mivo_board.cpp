// mivo-board: the board rules on the command line, for tests and for people
// tuning the game.
//
//   mivo-board deal --icons N --clock-ms T [--clock-step-ms D]
//   mivo-board link            (board, then query lines "X1 Y1 X2 Y2", on stdin)
//   mivo-board dead            (board on stdin)
//   mivo-board plan --clock-ms T --percent P1,P2,P3,P4,P5,P6,P7
//   mivo-board md5             (bytes on stdin)
//
// A board is 10 lines of 7 integers 0 … 10, row y = 0 first. Standard output
// carries only the answers. The board's own log lines are dropped unless
// --log is given (they then go to standard error). Bad input: one line on
// standard error naming what is wrong, nothing on standard output, exit 2.
// The whole input is checked before anything is answered.

#include <charconv>
#include <cstdint>
#include <cstdio>
#include <iostream>
#include <iterator>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "board/BoardModel.h"
#include "engine/core/Clock.h"
#include "engine/core/Log.h"
#include "match/SystemAIPlan.h"
#include "net/QYMD5Encode.h"

namespace {

constexpr int kExitBadInput = 2;
// Wall-clock readings beyond ±10^15 ms (about 31 000 years) are refused so
// that the stepping clock can never overflow.
constexpr std::int64_t kClockLimit = 1000000000000000;

/// The one error a run reports.
struct BadInput {
    std::string message;
};

// Commands end with `return fail(...)`, so the error text and the exit code always go together. It
// has to come before any emit, which keeps standard output empty on bad input.
int fail(const BadInput& error) {
    std::fprintf(stderr, "mivo-board: %s\n", error.message.c_str());
    return kExitBadInput;
}

// The whole text must be one number in the range of Int. std::from_chars takes no leading blank or
// plus sign and reports overflow in `ec`; comparing `ptr` with `end` refuses trailing characters.
// So "-3" parses, while "+3", " 3", "3x" and "" give nullopt.
template <typename Int>
std::optional<Int> parseInt(std::string_view text) {
    Int value{};
    const char* end = text.data() + text.size();
    const auto [ptr, ec] = std::from_chars(text.data(), end, value);
    if (ec != std::errc() || ptr != end || text.empty()) {
        return std::nullopt;
    }
    return value;
}

// The words are views into the caller's text, so that string must outlive them and stay unchanged.
// Runs of blanks count as one separator: "1  2" gives two words.
std::vector<std::string_view> splitWords(std::string_view line) {
    std::vector<std::string_view> words;
    size_t i = 0;
    while (i < line.size()) {
        while (i < line.size() && (line[i] == ' ' || line[i] == '\t')) {
            ++i;
        }
        size_t j = i;
        while (j < line.size() && line[j] != ' ' && line[j] != '\t') {
            ++j;
        }
        // Trailing blanks bring i to the end of the line with j equal to it; without this test
        // they would add an empty word and upset the callers' word counts.
        if (j > i) {
            words.push_back(line.substr(i, j - i));
        }
        i = j;
    }
    return words;
}

// --- options -------------------------------------------------------------------

class Options {
  public:
    /// Parses "--name value" and "--name=value" pairs; `allowed` lists the names.
    std::optional<BadInput> parse(const std::vector<std::string>& args,
                                  const std::vector<std::string>& allowed) {
        for (size_t i = 0; i < args.size(); ++i) {
            std::string name = args[i];
            std::optional<std::string> value;
            if (name.rfind("--", 0) != 0) {
                return BadInput{"unexpected argument '" + name + "'"};
            }
            // Only the first '=' splits, so a value may itself contain one. "--icons=" counts as
            // given with an empty value, which integer() then refuses as not an integer.
            if (const size_t eq = name.find('='); eq != std::string::npos) {
                value = name.substr(eq + 1);
                name.resize(eq);
            }
            bool known = false;
            for (const std::string& a : allowed) {
                known = known || a == name;
            }
            // Tested before a value is looked for, so a misspelt last option is reported as
            // unknown and not as lacking its value.
            if (!known) {
                return BadInput{"unknown option " + name};
            }
            if (!value) {
                if (i + 1 >= args.size()) {
                    return BadInput{"option " + name + " needs a value"};
                }
                // The next argument is taken whatever it looks like, even when it starts with
                // "--". The increment also keeps the loop from reading it again as an option name.
                value = args[++i];
            }
            // A repeated option overwrites the earlier one, so the last value given counts.
            values_[name] = *value;
        }
        return std::nullopt;
    }

    bool has(const std::string& name) const { return values_.count(name) != 0; }

    /// The option as an integer within ±limit.
    template <typename Int>
    std::optional<BadInput> integer(const std::string& name, Int limit, Int& out) const {
        // An absent option is an error here, so callers guard optional ones with has(). `out` is
        // written only on success, which lets a caller's default survive.
        const auto it = values_.find(name);
        if (it == values_.end()) {
            return BadInput{"missing option " + name};
        }
        const std::optional<Int> v = parseInt<Int>(it->second);
        if (!v) {
            return BadInput{name + ": '" + it->second + "' is not an integer"};
        }
        if (*v > limit || *v < -limit) {
            return BadInput{name + ": " + it->second + " is out of range"};
        }
        out = *v;
        return std::nullopt;
    }

    // Throws std::out_of_range when the option was not given, so check has() first.
    const std::string& text(const std::string& name) const { return values_.at(name); }

  private:
    // Keys keep their leading dashes, as in "--icons"; lookups must spell them the same way.
    std::map<std::string, std::string> values_;
};

// --- board input -----------------------------------------------------------------

/// Standard input as lines without line ends; blank lines are dropped.
std::vector<std::string> readLines(std::istream& in) {
    std::vector<std::string> lines;
    std::string line;
    while (std::getline(in, line)) {
        // std::getline removes only the newline, so input with CRLF line ends would otherwise keep
        // a '\r' glued to its last number and fail to parse.
        if (!line.empty() && line.back() == '\r') {
            line.pop_back();
        }
        // Dropping blank lines here means that row and query numbers in error messages count only
        // the lines with content.
        if (!splitWords(line).empty()) {
            lines.push_back(line);
        }
    }
    return lines;
}

// Reads just the first kGridHeight lines and leaves the rest to the caller: runLink takes them as
// queries, runDead refuses them. On an error `map` may already be partly filled, so it must not be
// used then.
std::optional<BadInput> parseBoard(const std::vector<std::string>& lines,
                                   BoardModel::DataMap& map) {
    const int width = BoardModel::kGridWidth;
    const int height = BoardModel::kGridHeight;
    if (lines.size() < static_cast<size_t>(height)) {
        return BadInput{"short board: " + std::to_string(lines.size()) + " rows, expected " +
                        std::to_string(height)};
    }
    for (int y = 0; y < height; ++y) {
        const std::vector<std::string_view> words = splitWords(lines[static_cast<size_t>(y)]);
        if (words.size() != static_cast<size_t>(width)) {
            return BadInput{"board row " + std::to_string(y) + " has " +
                            std::to_string(words.size()) + " values, expected " +
                            std::to_string(width)};
        }
        for (int x = 0; x < width; ++x) {
            const std::string_view word = words[static_cast<size_t>(x)];
            const std::optional<int> v = parseInt<int>(word);
            if (!v) {
                return BadInput{"board row " + std::to_string(y) + ": '" + std::string(word) +
                                "' is not an integer"};
            }
            if (*v < 0 || *v > BoardModel::kMaxIconCount) {
                return BadInput{"board cell (" + std::to_string(x) + ", " + std::to_string(y) +
                                "): value " + std::to_string(*v) + " outside 0 ... 10"};
            }
            // The map is stored column by column although the input comes row by row. With 10
            // rows, cell (2, 3) lands at index 2 * 10 + 3 = 23.
            map[static_cast<size_t>(x) * static_cast<size_t>(height) + static_cast<size_t>(y)] = *v;
        }
    }
    return std::nullopt;
}

struct Query {
    int x1, y1, x2, y2;
};

// `number` counts from 1 and serves only the error messages. `q` is assigned after every check has
// passed, so a failed parse leaves it as it was.
std::optional<BadInput> parseQuery(const std::string& line, size_t number, Query& q) {
    const std::vector<std::string_view> words = splitWords(line);
    const std::string where = "query " + std::to_string(number);
    if (words.size() != 4) {
        return BadInput{where + ": expected 4 integers X1 Y1 X2 Y2"};
    }
    int v[4];
    for (size_t i = 0; i < 4; ++i) {
        const std::optional<int> parsed = parseInt<int>(words[i]);
        if (!parsed) {
            return BadInput{where + ": '" + std::string(words[i]) + "' is not an integer"};
        }
        v[i] = *parsed;
    }
    // The four values are two x, y pairs, so a step of 2 checks (v[0], v[1]) and then (v[2],
    // v[3]). Coordinates start at 0, so the width and the height themselves are already outside.
    for (size_t i = 0; i < 4; i += 2) {
        if (v[i] < 0 || v[i] >= BoardModel::kGridWidth || v[i + 1] < 0 ||
            v[i + 1] >= BoardModel::kGridHeight) {
            return BadInput{where + ": coordinate (" + std::to_string(v[i]) + ", " +
                            std::to_string(v[i + 1]) + ") outside the board"};
        }
    }
    q = Query{v[0], v[1], v[2], v[3]};
    return std::nullopt;
}

std::string cellText(BoardVec2 p) {
    return std::to_string(p.ix()) + " " + std::to_string(p.iy());
}

// Reads two entries without checking the size, so the board must hold a hint pair when this is
// called. runDead tests for that; runDeal calls it straight after the deal.
std::string hintLine(const BoardModel& board) {
    const BoardModel::PositionList& hint = board.hintPositions();
    return "hint " + cellText(hint[0]) + " " + cellText(hint[1]) + "\n";
}

// Each command builds its whole answer in a string and calls this once at the end, so a failure
// found earlier leaves no partial output.
void emit(const std::string& out) {
    std::fwrite(out.data(), 1, out.size(), stdout);
    std::fflush(stdout);
}

// --- commands ----------------------------------------------------------------------

int runDeal(const std::vector<std::string>& args) {
    Options options;
    int icons = 0;
    std::int64_t clockMs = 0;
    // Stays at 1 ms per step unless --clock-step-ms is given.
    std::int64_t stepMs = 1;
    // Each later check runs only while `error` is still empty, so the first problem found is the
    // one reported.
    std::optional<BadInput> error =
        options.parse(args, {"--icons", "--clock-ms", "--clock-step-ms"});
    if (!error) {
        error = options.integer<int>("--icons", 1000000, icons);
    }
    if (!error) {
        error = options.integer<std::int64_t>("--clock-ms", kClockLimit, clockMs);
    }
    if (!error && options.has("--clock-step-ms")) {
        error = options.integer<std::int64_t>("--clock-step-ms", kClockLimit, stepMs);
    }
    if (error) {
        return fail(*error);
    }
    // The board is handed a pointer to this clock. Declaring the clock first makes it outlive the
    // board, since locals are destroyed in reverse order.
    engine::SteppingWallClock clock(clockMs, stepMs);
    BoardModel board(icons);
    // Has to come before dealNewBoard: a clock set after the deal could no longer affect it.
    board.setWallClock(&clock);
    const int shuffles = board.dealNewBoard();
    std::string out;
    // Rows go out in the layout that parseBoard reads, so these lines alone can be fed back to
    // link or dead.
    for (int y = 0; y < board.gridHeight(); ++y) {
        for (int x = 0; x < board.gridWidth(); ++x) {
            if (x > 0) {
                out += ' ';
            }
            out += std::to_string(board.cellValue(x, y));
        }
        out += "\n";
    }
    out += hintLine(board);
    out += "shuffles " + std::to_string(shuffles) + "\n";
    emit(out);
    return 0;
}

// The input of the commands that take no option: a board on standard input,
// then what the command reads after it.
std::optional<BadInput> readBoardInput(const std::vector<std::string>& args,
                                       std::vector<std::string>& lines, BoardModel::DataMap& map) {
    Options options;
    // With an empty list of allowed names any argument is an error. It is reported before standard
    // input is read, so a wrong command line does not wait for input.
    if (std::optional<BadInput> error = options.parse(args, {})) {
        return error;
    }
    lines = readLines(std::cin);
    return parseBoard(lines, map);
}

int runLink(const std::vector<std::string>& args) {
    std::vector<std::string> lines;
    BoardModel::DataMap map{};
    if (std::optional<BadInput> error = readBoardInput(args, lines, map)) {
        return fail(*error);
    }
    std::vector<Query> queries;
    // Lines after the board are queries: with 10 rows, lines[10] is query 1. All are parsed before
    // the first is answered, so a bad last query prints no answers for the ones before it.
    for (size_t i = BoardModel::kGridHeight; i < lines.size(); ++i) {
        Query q{};
        if (std::optional<BadInput> error =
                parseQuery(lines[i], i - BoardModel::kGridHeight + 1, q)) {
            return fail(*error);
        }
        queries.push_back(q);
    }
    // Built with the highest cell value that parseBoard lets through.
    BoardModel board(BoardModel::kMaxIconCount);
    board.setDataMap(map);
    std::string out;
    for (const Query& q : queries) {
        if (!board.isLink(BoardVec2::cell(q.x1, q.y1), BoardVec2::cell(q.x2, q.y2))) {
            out += "no\n";
            continue;
        }
        out += "yes";
        // linkPath() takes no cells, so it must be read right after the isLink call that said yes,
        // before the next query. A line then looks like "yes 0,0 0,3".
        for (const BoardVec2 p : board.linkPath()) {
            out += ' ';
            out += std::to_string(p.ix());
            out += ',';
            out += std::to_string(p.iy());
        }
        out += "\n";
    }
    emit(out);
    return 0;
}

int runDead(const std::vector<std::string>& args) {
    std::vector<std::string> lines;
    BoardModel::DataMap map{};
    if (std::optional<BadInput> error = readBoardInput(args, lines, map)) {
        return fail(*error);
    }
    // This command takes no queries, so leftover lines are an error; the first of them is quoted.
    if (lines.size() > static_cast<size_t>(BoardModel::kGridHeight)) {
        return fail(
            BadInput{"unexpected input after the board: '" + lines[BoardModel::kGridHeight] + "'"});
    }
    BoardModel board(BoardModel::kMaxIconCount);
    board.setDataMap(map);
    // The dead test comes first, and the hint is looked at only when it fails. A board that is
    // neither dead nor has a pair to show is reported as empty.
    if (board.isDeadStatus()) {
        emit("dead\n");
    } else if (board.hintPositions().size() == 2) {
        emit(hintLine(board));
    } else {
        emit("empty\n");
    }
    return 0;
}

std::optional<BadInput> parsePercentages(const std::string& text, SystemAIDifficulty& out) {
    const BadInput wrong{"--percent: expected " + std::to_string(kSystemAIStageCount) +
                         " comma-separated integers, got '" + text + "'"};
    size_t start = 0;
    for (int i = 0; i < kSystemAIStageCount; ++i) {
        const size_t comma = text.find(',', start);
        const bool last = i == kSystemAIStageCount - 1;
        // A comma must follow each item except the last, so this catches both too few and too
        // many. With seven stages, "1,2,3" fails at i = 2, where no comma is left, and an eighth
        // item fails at i = 6, where one still is.
        if (last != (comma == std::string::npos)) {
            return wrong;
        }
        const std::string_view item =
            std::string_view(text).substr(start, last ? std::string::npos : comma - start);
        // Blanks are not skipped, so "1, 2" is refused just like an empty item.
        const std::optional<int> v = parseInt<int>(item);
        if (!v) {
            return wrong;
        }
        out[static_cast<size_t>(i)] = *v;
        // After the last item `comma` is npos and this wraps to 0, which does no harm because the
        // loop ends there.
        start = comma + 1;
    }
    return std::nullopt;
}

int runPlan(const std::vector<std::string>& args) {
    Options options;
    std::int64_t clockMs = 0;
    SystemAIDifficulty difficulty{};
    std::optional<BadInput> error = options.parse(args, {"--clock-ms", "--percent"});
    if (!error) {
        error = options.integer<std::int64_t>("--clock-ms", kClockLimit, clockMs);
    }
    // text() throws on an absent option, so a missing --percent has to be caught here.
    if (!error && !options.has("--percent")) {
        error = BadInput{"missing option --percent"};
    }
    if (!error) {
        error = parsePercentages(options.text("--percent"), difficulty);
    }
    if (error) {
        return fail(*error);
    }
    // A step of 0 holds the clock at the given time, however often the plan reads it.
    engine::SteppingWallClock clock(clockMs, 0);
    std::vector<bool> plan;
    appendSystemAIPlan(plan, difficulty, clock);
    std::string out;
    out.reserve(plan.size() + 1);
    // One character per plan entry, in plan order: 1 for true, 0 for false.
    for (const bool clear : plan) {
        out.push_back(clear ? '1' : '0');
    }
    out.push_back('\n');
    emit(out);
    return 0;
}

int runMd5(const std::vector<std::string>& args) {
    Options options;
    if (std::optional<BadInput> error = options.parse(args, {})) {
        return fail(*error);
    }
    // Stream buffer iterators keep every byte, blanks and line ends included, so a trailing
    // newline changes the digest. The extra parentheses stop the line from being parsed as a
    // function declaration.
    std::string data((std::istreambuf_iterator<char>(std::cin)), std::istreambuf_iterator<char>());
    emit(QYMD5Encode::MD5Encode(data) + "\n");
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    // Must precede any input or output. Unsynchronised streams are fine here because reading goes
    // through std::cin and writing only through stdio.
    std::ios::sync_with_stdio(false);
    std::vector<std::string> args;
    bool logging = false;
    // Starts after the command word, so --log counts anywhere behind it but not before it. It is
    // removed here because the commands' own option lists do not know it.
    for (int i = 2; i < argc; ++i) {
        if (std::string_view(argv[i]) == "--log") {
            logging = true;
        } else {
            args.emplace_back(argv[i]);
        }
    }
    // Installed before a command runs, so that even the first log line is dropped.
    if (!logging) {
        engine::setLogSink([](const std::string&) {});
    }
    const std::string command = argc >= 2 ? argv[1] : "";
    if (command == "deal") {
        return runDeal(args);
    }
    if (command == "link") {
        return runLink(args);
    }
    if (command == "dead") {
        return runDead(args);
    }
    if (command == "plan") {
        return runPlan(args);
    }
    if (command == "md5") {
        return runMd5(args);
    }
    const std::string what =
        command.empty() ? "missing command" : "unknown command '" + command + "'";
    return fail(BadInput{what + " (use deal, link, dead, plan or md5)"});
}
