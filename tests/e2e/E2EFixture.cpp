/*
 * Runs a fresh server in a temporary folder for each test, starts game clients against it, and
 * reads back both its SQLite database and the lines the clients print. SetUp assembles the
 * server's options once and keeps them, so a restart uses the same ones; the ports are read again
 * after each start, and clients take the values current when they are launched. The client
 * starters all end in startDevice. The line readers accept only the exact text expected, so a
 * malformed line counts as unknown.
 */
#include "E2EFixture.h"

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace e2e {

namespace {

using namespace std::chrono_literals;

constexpr const char* kSigningPrefix = "e2eSigningPrefix0420";  // 20 characters

}  // namespace

Database::Database(const std::string& path) {
    if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
        // SQLite can hand back a handle even when opening fails, so it is closed here; the null
        // left behind makes ok() false, and closing null in the destructor does nothing.
        sqlite3_close(db_);
        db_ = nullptr;
    }
}

Database::~Database() {
    sqlite3_close(db_);
}

// An unknown uid gives the default Account, all zeros and no cards, so it can't be told from an
// empty one. Bound parameters count from 1, result columns from 0.
Account Database::account(int uid) {
    Account a;
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT level, current_exp, nubi FROM accounts WHERE uid = ?", -1, &s,
                       nullptr);
    sqlite3_bind_int(s, 1, uid);
    if (sqlite3_step(s) == SQLITE_ROW) {
        a.level = sqlite3_column_int(s, 0);
        a.exp = sqlite3_column_int(s, 1);
        a.nubi = sqlite3_column_int(s, 2);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db_, "SELECT card, copies FROM cards WHERE uid = ?", -1, &s, nullptr);
    sqlite3_bind_int(s, 1, uid);
    while (sqlite3_step(s) == SQLITE_ROW) {
        a.cards[sqlite3_column_int(s, 0)] = sqlite3_column_int(s, 1);
    }
    sqlite3_finalize(s);
    sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM follows WHERE follower = ?", -1, &s, nullptr);
    sqlite3_bind_int(s, 1, uid);
    if (sqlite3_step(s) == SQLITE_ROW) {
        a.follows = sqlite3_column_int(s, 0);
    }
    sqlite3_finalize(s);
    return a;
}

int Database::deviceKeys(int uid) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, "SELECT COUNT(*) FROM account_keys WHERE uid = ?", -1, &s, nullptr);
    sqlite3_bind_int(s, 1, uid);
    // COUNT(*) yields a row even when nothing matches: 0 means no keys, while -1 means the query
    // itself failed.
    const int keys = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int(s, 0) : -1;
    sqlite3_finalize(s);
    return keys;
}

std::vector<Fight> Database::fights() {
    std::vector<Fight> fights;
    sqlite3_stmt* s = nullptr;
    // The room id breaks ties between fights that ended at the same time, keeping the order
    // stable.
    sqlite3_prepare_v2(db_,
                       "SELECT room_id, uid_a, uid_b, count_a, count_b, winner, ending FROM fights "
                       "ORDER BY ended_at, room_id",
                       -1, &s, nullptr);
    while (sqlite3_step(s) == SQLITE_ROW) {
        Fight f;
        f.roomId = sqlite3_column_int(s, 0);
        f.uidA = sqlite3_column_int(s, 1);
        f.uidB = sqlite3_column_int(s, 2);
        f.countA = sqlite3_column_int(s, 3);
        f.countB = sqlite3_column_int(s, 4);
        f.winner = sqlite3_column_int(s, 5);
        const unsigned char* ending = sqlite3_column_text(s, 6);
        // SQL NULL arrives as a null pointer, which std::string must not be given. The text is
        // copied because SQLite's buffer lasts only until the next step or finalize.
        f.ending = ending != nullptr ? reinterpret_cast<const char*>(ending) : "";
        fights.push_back(f);
    }
    sqlite3_finalize(s);
    return fights;
}

void EndToEndTest::SetUp() {
    // mkdtemp writes the final name over the X's, so this has to be a writable array.
    char pattern[] = "/tmp/mivo-e2e-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    dir_ = pattern;
    // Both sides share the follow API's signing prefix; the game trusts
    // the server's own certificate.
    const std::string prefixFile = dir_ + "/prefix";
    {
        // The inner scope closes the stream, so the prefix is on disk before the server starts.
        std::ofstream prefix(prefixFile);
        prefix << kSigningPrefix;
    }
    std::filesystem::permissions(
        prefixFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
    setenv("MIVO_FOLLOW_SIGNING_PREFIX", kSigningPrefix, 1);
    setenv("MIVO_CA_FILE", (dir_ + "/server/server-cert.pem").c_str(), 1);
    std::vector<std::string> extra = {"--follow-secret-file", prefixFile,
                                      // the clients' clocks run faster (--time-scale)
                                      "--min-match-seconds", "0", "--min-clear-ms", "0"};
    if (!serverSeed.empty()) {
        const std::string seedFile = dir_ + "/seed";
        // The temporary stream closes at the end of this statement, so the seed is complete before
        // its path is used.
        std::ofstream(seedFile) << serverSeed;
        extra.insert(extra.end(), {"--seed", seedFile});
    }
    extra.insert(extra.end(), serverExtra.begin(), serverExtra.end());
    serverOptions_ = extra;
    startServer();
}

void EndToEndTest::startServer() {
    server_ = std::make_unique<ServerProcess>(MIVO_SERVER_BIN, dir_, serverOptions_, serverLogin);
    ASSERT_TRUE(server_->started()) << readFile(dir_ + "/server.log");
    gamePort_ = std::to_string(server_->gamePort());
    httpsPort_ = std::to_string(server_->httpsPort());
}

void EndToEndTest::restartServer(Login login) {
    // The old server must go first: startServer builds the new one before the assignment drops the
    // old, and both would share the folder.
    stopServer();
    serverLogin = login;
    startServer();
}

void EndToEndTest::TearDown() {
    // Comes before the removal, so that no running server still uses the folder.
    stopServer();
    if (!HasFailure()) {
        std::filesystem::remove_all(dir_);
    } else {
        std::printf("logs kept in %s\n", dir_.c_str());
    }
}

void EndToEndTest::stopServer() {
    server_.reset();  // SIGTERM and a bounded wait
}

std::unique_ptr<Process> EndToEndTest::startGame(const std::vector<std::string>& extra) {
    return startGameAs(1, "game", extra);
}

std::unique_ptr<Process> EndToEndTest::startGameAs(int uid, const std::string& name,
                                                   const std::vector<std::string>& extra) {
    std::vector<std::string> withUid = {"--uid", std::to_string(uid)};
    withUid.insert(withUid.end(), extra.begin(), extra.end());
    return startDevice(name, withUid);
}

std::unique_ptr<Process> EndToEndTest::startDevice(const std::string& name,
                                                   const std::vector<std::string>& extra,
                                                   const std::string& device) {
    // Two names given the same device share a settings file, and so its account, but keep separate
    // logs.
    std::vector<std::string> argv = {MIVOGAME_BIN,
                                     "--headless",
                                     "--autoplay",
                                     "--server",
                                     "127.0.0.1:" + gamePort_,
                                     "--resources",
                                     MIVO_RESOURCE_ROOT,
                                     "--settings-file",
                                     settingsOf(device.empty() ? name : device),
                                     "--follow-base-url",
                                     "https://127.0.0.1:" + httpsPort_};
    argv.insert(argv.end(), extra.begin(), extra.end());
    return std::make_unique<Process>(argv, dir_ + "/" + name + ".log");
}

bool parseResult(const std::string& line, int& exp, int& nubi) {
    char outcome[8] = {};
    int used = 0;
    // %n isn't counted, so a full match returns 3. A line cut short after the second number also
    // returns 3, but leaves used at 0 and fails the length check. "result win +12 exp +3 nubi"
    // gives used = 26, its whole length. exp and nubi may be overwritten even when the result is
    // false.
    if (std::sscanf(line.c_str(), "result %7s +%d exp +%d nubi%n", outcome, &exp, &nubi, &used) !=
            3 ||
        static_cast<std::size_t>(used) != line.size()) {
        return false;
    }
    return std::string(outcome) == "win" || std::string(outcome) == "fail";
}

int parseCard(const std::string& line) {
    if (line == "card none") {
        return 0;
    }
    int card = 0;
    int used = 0;
    // Rebuilding the line rejects spellings %d lets through, such as "card 07" or a doubled space.
    if (std::sscanf(line.c_str(), "card %d%n", &card, &used) == 1 &&
        static_cast<std::size_t>(used) == line.size() && card >= 1 && card <= 10 &&
        line == "card " + std::to_string(card)) {
        return card;
    }
    return -1;
}

bool parseCount(const std::string& line, const char* who) {
    int n = 0;
    int total = 0;
    int used = 0;
    // who becomes part of a scanf format, so it must not contain a percent sign.
    std::string format = std::string(who) + " %d/%d%n";
    return std::sscanf(line.c_str(), format.c_str(), &n, &total, &used) == 2 &&
           static_cast<std::size_t>(used) == line.size() && n >= 1 && n <= 35 && total == 35 &&
           line == std::string(who) + " " + std::to_string(n) + "/35";
}

int parseCardPage(const std::string& line) {
    int card = 0;
    // No length check is needed: the rebuilt text already rules out anything after the number.
    if (std::sscanf(line.c_str(), "card page %d", &card) == 1 && card >= 1 && card <= 10 &&
        line == "card page " + std::to_string(card)) {
        return card;
    }
    return 0;
}

bool isEventLine(const std::string& line) {
    int exp = 0;
    int nubi = 0;
    // parseCard is compared with >= 0 because "card none" is valid and gives 0; for parseCardPage
    // 0 means no match. "matched " needs at least one character after it.
    return line == "lobby" || (line.rfind("matched ", 0) == 0 && line.size() > 8) ||
           parseCount(line, "cleared") || parseCount(line, "opponent") ||
           parseResult(line, exp, nubi) || parseCard(line) >= 0 || parseCardPage(line) > 0;
}

int count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines) {
        // Prefixes can overlap: "card " also counts "card page 3", so a caller after draws alone
        // has to subtract those.
        n += line.rfind(prefix, 0) == 0 ? 1 : 0;
    }
    return n;
}

std::string joined(const std::vector<std::string>& lines) {
    std::string all;
    for (const std::string& line : lines) {
        all += line + "\n";
    }
    return all;
}

}  // namespace e2e
