// End to end: `mivogame --headless --autoplay` against a fresh mivo-server
// on free loopback ports. The game is driven only through its built-in
// player's touches; what it reports on standard output is checked against
// the server's database afterwards.

#include <gtest/gtest.h>

#include <csignal>
#include <map>
#include <set>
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
using e2e::parseCardPage;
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
    EXPECT_EQ(count(lines, "card ") - count(lines, "card page "), 2);
    EXPECT_EQ(count(lines, "lobby"), 3);
    EXPECT_EQ(lines.front(), "lobby");
    // After a drawn card the look button opens its page in the last lobby.
    const std::string& last = lines.back();
    EXPECT_TRUE(last == "lobby" || (parseCardPage(last) > 0 && lines[lines.size() - 2] == "lobby"))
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
    server_->kill();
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

TEST_F(EndToEndTest, ThePaceDecidesAgainstTheOpponentOfANewAccount) {
    // A new account meets a slow opponent (about 77 s for the 35 pairs, never
    // under 21 s): far faster wins, far slower loses.
    struct Case {
        const char* pace;
        const char* result;
    };
    const Case cases[] = {{"0.5", "result win"}, {"6", "result fail"}};
    for (const Case& c : cases) {
        auto game = startGame({"--matches", "1", "--pace", c.pace, "--time-scale", "10"});
        std::vector<std::string> lines;
        std::optional<int> status = game->wait(120s, lines);
        ASSERT_TRUE(status) << joined(lines) << gameLog();
        EXPECT_EQ(*status, 0) << joined(lines);
        EXPECT_EQ(count(lines, c.result), 1) << "pace " << c.pace << "\n" << joined(lines);
    }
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
        {"--server", "nohost"},
        {"--server", "127.0.0.1:0"},
        {"--uid", "0"},
        {"--time-scale", "4"},
        {"--matches", "2"},
        {"--headless", "--time-scale", "0"},
        {"--no-such-option"},
        {"--resources", "/nonexistent-mivo"},
        {"--pace", "1.8"},  // without --autoplay
        {"--headless", "--autoplay", "--pace", "0.29"},
        {"--headless", "--autoplay", "--pace", "30.01"},
        {"--headless", "--autoplay", "--pace", "fast"},
        {"--explore"},  // without --autoplay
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
