// End to end: `mivogame --headless --autoplay` against a fresh mivo-server
// on free loopback ports. The game is driven only through its built-in
// player's touches; what it reports on standard output is checked against
// the server's database afterwards.

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "Process.h"

namespace {

using namespace std::chrono_literals;

constexpr const char* kSigningPrefix = "e2eSigningPrefix0420";  // 20 characters

struct Account {
    int level = 0;
    int exp = 0;
    int nubi = 0;
    std::map<int, int> cards;  // card number → copies
    int follows = 0;           // players this one follows
};

class Database {
  public:
    explicit Database(const std::string& path) {
        if (sqlite3_open_v2(path.c_str(), &db_, SQLITE_OPEN_READONLY, nullptr) != SQLITE_OK) {
            sqlite3_close(db_);
            db_ = nullptr;
        }
    }
    ~Database() { sqlite3_close(db_); }
    bool ok() const { return db_ != nullptr; }

    Account account(int uid) {
        Account a;
        sqlite3_stmt* s = nullptr;
        sqlite3_prepare_v2(db_, "SELECT level, current_exp, nubi FROM accounts WHERE uid = ?", -1,
                           &s, nullptr);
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

  private:
    sqlite3* db_ = nullptr;
};

class EndToEndTest : public ::testing::Test {
  protected:
    void SetUp() override {
        char pattern[] = "/tmp/mivo-e2e-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        dir_ = pattern;
        // Both sides share the follow API's signing prefix; the game trusts
        // the server's own certificate.
        const std::string prefixFile = dir_ + "/prefix";
        {
            std::ofstream prefix(prefixFile);
            prefix << kSigningPrefix;
        }
        std::filesystem::permissions(
            prefixFile, std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);
        setenv("MIVO_FOLLOW_SIGNING_PREFIX", kSigningPrefix, 1);
        setenv("MIVO_CA_FILE", (dir_ + "/server/server-cert.pem").c_str(), 1);
        server_ = std::make_unique<e2e::Process>(
            std::vector<std::string>{MIVO_SERVER_BIN, "--port", "0", "--http-port", "0",
                                     "--https-port", "0", "--data-dir", dir_ + "/server",
                                     "--random-seed", "7", "--follow-secret-file", prefixFile,
                                     // the clients' clocks run faster (--time-scale)
                                     "--min-match-seconds", "0", "--min-clear-ms", "0"},
            dir_ + "/server.log");
        ASSERT_TRUE(server_->started());
        std::vector<std::string> seen;
        std::optional<std::string> line = server_->readUntil("listening ", 10s, seen);
        ASSERT_TRUE(line) << e2e::readFile(dir_ + "/server.log");
        int game = 0;
        int http = 0;
        int https = 0;
        ASSERT_EQ(
            std::sscanf(line->c_str(), "listening game=%d http=%d https=%d", &game, &http, &https),
            3)
            << *line;
        gamePort_ = std::to_string(game);
        httpsPort_ = std::to_string(https);
    }

    void TearDown() override {
        stopServer();
        if (!HasFailure()) {
            std::filesystem::remove_all(dir_);
        } else {
            std::printf("logs kept in %s\n", dir_.c_str());
        }
    }

    void stopServer() {
        if (server_) {
            server_->signal(SIGTERM);
            std::vector<std::string> rest;
            server_->wait(10s, rest);
            server_.reset();
        }
    }

    std::unique_ptr<e2e::Process> startGame(const std::vector<std::string>& extra) {
        std::vector<std::string> argv = {MIVOGAME_BIN,
                                         "--headless",
                                         "--autoplay",
                                         "--server",
                                         "127.0.0.1:" + gamePort_,
                                         "--resources",
                                         MIVO_RESOURCE_ROOT,
                                         "--uid",
                                         "1",
                                         "--settings-file",
                                         dir_ + "/settings.kv",
                                         "--follow-base-url",
                                         "https://127.0.0.1:" + httpsPort_};
        argv.insert(argv.end(), extra.begin(), extra.end());
        return std::make_unique<e2e::Process>(argv, dir_ + "/game.log");
    }

    std::string dbPath() const { return dir_ + "/server/mivo.db"; }
    std::string gameLog() const { return e2e::readFile(dir_ + "/game.log"); }

    std::string dir_;
    std::string gamePort_;
    std::string httpsPort_;
    std::unique_ptr<e2e::Process> server_;
};

// "result win|fail +E exp +N nubi"
bool parseResult(const std::string& line, int& exp, int& nubi) {
    char outcome[8] = {};
    int used = 0;
    if (std::sscanf(line.c_str(), "result %7s +%d exp +%d nubi%n", outcome, &exp, &nubi, &used) !=
            3 ||
        static_cast<std::size_t>(used) != line.size()) {
        return false;
    }
    return std::string(outcome) == "win" || std::string(outcome) == "fail";
}

// "card N" with N from 1 to 10; 0 for "card none"; -1 for anything else.
int parseCard(const std::string& line) {
    if (line == "card none") {
        return 0;
    }
    int card = 0;
    int used = 0;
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
    std::string format = std::string(who) + " %d/%d%n";
    return std::sscanf(line.c_str(), format.c_str(), &n, &total, &used) == 2 &&
           static_cast<std::size_t>(used) == line.size() && n >= 1 && n <= 35 && total == 35 &&
           line == std::string(who) + " " + std::to_string(n) + "/35";
}

// "card page N": the lobby's collection page opened on card N (the way
// back from a card draw's look button); 0 for anything else.
int parseCardPage(const std::string& line) {
    int card = 0;
    if (std::sscanf(line.c_str(), "card page %d", &card) == 1 && card >= 1 && card <= 10 &&
        line == "card page " + std::to_string(card)) {
        return card;
    }
    return 0;
}

bool isEventLine(const std::string& line) {
    int exp = 0;
    int nubi = 0;
    return line == "lobby" || (line.rfind("matched ", 0) == 0 && line.size() > 8) ||
           parseCount(line, "cleared") || parseCount(line, "opponent") ||
           parseResult(line, exp, nubi) || parseCard(line) >= 0 || parseCardPage(line) > 0;
}

int count(const std::vector<std::string>& lines, const std::string& prefix) {
    int n = 0;
    for (const std::string& line : lines) {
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

TEST_F(EndToEndTest, TwoMatchesEndWithResultsAndCardDrawsThatTheServerKept) {
    Account before;
    {
        Database db(dbPath());
        ASSERT_TRUE(db.ok());
        before = db.account(1);
    }
    ASSERT_GE(before.nubi, 50) << "the seeded account can pay a card draw";

    auto game = startGame({"--matches", "2", "--time-scale", "8"});
    std::vector<std::string> lines;
    std::optional<int> status = game->wait(240s, lines);
    ASSERT_TRUE(status) << joined(lines) << gameLog();
    EXPECT_EQ(*status, 0) << joined(lines);

    // The event lines, in order: a lobby, then per match: matched, the
    // counts, the result, the card; a last lobby before leaving.
    for (const std::string& line : lines) {
        EXPECT_TRUE(isEventLine(line)) << "unexpected line: " << line;
    }
    EXPECT_EQ(count(lines, "matched "), 2);
    EXPECT_EQ(count(lines, "result "), 2);
    EXPECT_EQ(count(lines, "card ") - count(lines, "card page "), 2);
    EXPECT_EQ(count(lines, "lobby"), 3);
    EXPECT_EQ(lines.front(), "lobby");
    // After a drawn card the look button opens its page in the last lobby.
    const std::string& last = lines.back();
    EXPECT_TRUE(last == "lobby" ||
                (parseCardPage(last) > 0 && lines[lines.size() - 2] == "lobby"))
        << joined(lines);

    int gainedExp = 0;
    int gainedNubi = 0;
    int draws = 0;
    std::map<int, int> drawn;
    for (const std::string& line : lines) {
        int exp = 0;
        int nubi = 0;
        if (parseResult(line, exp, nubi)) {
            gainedExp += exp;
            gainedNubi += nubi;
        } else if (int card = parseCard(line); card > 0) {
            ++draws;
            ++drawn[card];
        }
    }
    EXPECT_GE(draws, 1) << joined(lines);

    stopServer();  // the database is closed cleanly
    Database db(dbPath());
    ASSERT_TRUE(db.ok());
    Account after = db.account(1);
    EXPECT_EQ(after.nubi, before.nubi + gainedNubi - 50 * draws);
    EXPECT_TRUE(after.level > before.level || after.exp == before.exp + gainedExp)
        << "level " << before.level << "→" << after.level << ", exp " << before.exp << "→"
        << after.exp << ", gained " << gainedExp;
    // The follow request, signed with the shared prefix over HTTPS checked
    // against the server's certificate, was accepted.
    EXPECT_GT(after.follows, before.follows) << gameLog();
    for (const auto& [card, copies] : drawn) {
        EXPECT_EQ(after.cards[card], before.cards[card] + copies) << "card " << card;
    }
}

TEST_F(EndToEndTest, TheServerGoingAwayInAMatchShowsTheAlertAndReturnsToTheLobby) {
    auto game = startGame({"--time-scale", "8"});
    std::vector<std::string> lines;
    ASSERT_TRUE(game->readUntil("cleared 3/35", 90s, lines)) << joined(lines) << gameLog();
    server_->signal(SIGKILL);
    std::vector<std::string> rest;
    server_->wait(10s, rest);
    server_.reset();

    std::vector<std::string> after;
    ASSERT_TRUE(game->readUntil("lobby", 60s, after)) << joined(after) << gameLog();
    std::optional<int> status = game->wait(60s, after);
    ASSERT_TRUE(status) << gameLog();
    // Back in the lobby the server is still gone: its alert's retry fails.
    EXPECT_EQ(*status, 1);
    std::string log = gameLog();
    std::size_t matchAlert =
        log.find("autoplay: answering the alert images/qyalert_box_disconnect.png");
    ASSERT_NE(matchAlert, std::string::npos) << log;
    EXPECT_NE(log.find("images/qyalert_box_disconnect.png", matchAlert + 1), std::string::npos)
        << "the lobby shows its own disconnect alert";
    EXPECT_NE(log.find("GameScene 析构"), std::string::npos);
    EXPECT_NE(log.find("mivogame: the game server cannot be reached"), std::string::npos);
}

// "collection N owned|missing"
bool parseCollection(const std::string& line, int& card, bool& owned) {
    char state[8] = {};
    if (std::sscanf(line.c_str(), "collection %d %7s", &card, state) != 2 || card < 1 ||
        card > 10) {
        return false;
    }
    owned = std::string(state) == "owned";
    return line == "collection " + std::to_string(card) + (owned ? " owned" : " missing");
}

TEST_F(EndToEndTest, AVisitOfTheCardsAgreesWithTheServerAndTheLookButtonOpensTheDrawnCard) {
    Account before;
    {
        Database db(dbPath());
        ASSERT_TRUE(db.ok());
        before = db.account(1);
    }
    auto game = startGame({"--visit-cards", "--matches", "1", "--time-scale", "8"});
    std::vector<std::string> lines;
    std::optional<int> status = game->wait(240s, lines);
    ASSERT_TRUE(status) << joined(lines) << gameLog();
    EXPECT_EQ(*status, 0) << joined(lines);

    // The visit, before the match: two carousel rests, the page, three
    // selections, the share, back in the lobby.
    const std::vector<std::string> visit(lines.begin(),
                                         lines.begin() + std::min<std::size_t>(lines.size(), 9));
    ASSERT_EQ(visit.size(), 9u) << joined(lines);
    EXPECT_EQ(visit[0], "lobby");
    EXPECT_EQ(visit[1].rfind("carousel ", 0), 0u) << visit[1];
    EXPECT_EQ(visit[2].rfind("carousel ", 0), 0u) << visit[2];
    // The tap opens the page on the card that rests in the middle.
    EXPECT_EQ(parseCardPage(visit[3]), std::atoi(visit[2].c_str() + 9)) << joined(visit);
    std::set<int> selected;
    for (int i = 4; i < 7; ++i) {
        int card = 0;
        bool owned = false;
        ASSERT_TRUE(parseCollection(visit[i], card, owned)) << visit[i];
        EXPECT_EQ(owned, before.cards.count(card) > 0) << visit[i] << " against the database";
        selected.insert(card);
    }
    EXPECT_EQ(selected.size(), 3u) << "three different cards: " << joined(visit);
    EXPECT_EQ(visit[7], "shared");
    EXPECT_EQ(visit[8], "lobby");
    EXPECT_NE(gameLog().find("分享图片已保存到 "), std::string::npos);

    // The match's card draw, then its look button: the page on that card.
    int drawn = 0;
    for (std::size_t i = 0; i < lines.size(); ++i) {
        if (parseCard(lines[i]) > 0) {
            drawn = parseCard(lines[i]);
            ASSERT_LT(i + 2, lines.size()) << joined(lines);
            EXPECT_EQ(lines[i + 1], "lobby");
            EXPECT_EQ(parseCardPage(lines[i + 2]), drawn) << joined(lines);
        }
    }
    ASSERT_GT(drawn, 0) << "the seeded account pays a draw: " << joined(lines);
    stopServer();
    Database db(dbPath());
    ASSERT_TRUE(db.ok());
    EXPECT_GT(db.account(1).cards[drawn], 0) << "card " << drawn;
}

TEST(EndToEndOptionsTest, BadOptionsEndWithStatusTwo) {
    const std::vector<std::vector<std::string>> cases = {
        {"--server", "nohost"}, {"--server", "127.0.0.1:0"},
        {"--uid", "0"},         {"--time-scale", "4"},
        {"--matches", "2"},     {"--headless", "--time-scale", "0"},
        {"--no-such-option"},   {"--resources", "/nonexistent-mivo"},
    };
    for (const auto& extra : cases) {
        std::vector<std::string> argv = {MIVOGAME_BIN};
        argv.insert(argv.end(), extra.begin(), extra.end());
        e2e::Process game(argv, "/dev/null");
        std::vector<std::string> lines;
        std::optional<int> status = game.wait(10s, lines);
        ASSERT_TRUE(status) << extra.front();
        EXPECT_EQ(*status, 2) << extra.front() << " " << (extra.size() > 1 ? extra[1] : "");
    }
}

}  // namespace
