// End to end: `mivogame --headless --autoplay` against a fresh mivo-server
// on free loopback ports. The game is driven only through its built-in
// player's touches; what it reports on standard output is checked against
// the server's database afterwards.

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <string>
#include <vector>

#include "E2EFixture.h"

namespace {

using namespace std::chrono_literals;
using e2e::Account;
using e2e::count;
using e2e::Database;
using e2e::EndToEndTest;
using e2e::isEventLine;
using e2e::joined;
using e2e::parseCard;
using e2e::parseResult;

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
    EXPECT_EQ(count(lines, "card "), 2);
    EXPECT_EQ(count(lines, "lobby"), 3);
    EXPECT_EQ(lines.front(), "lobby");
    EXPECT_EQ(lines.back(), "lobby");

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
