// End to end: two friends (uids 1 and 2 of the default seed) fight each
// other through a fresh mivo-server, each a `mivogame --headless --autoplay`
// of its own; one invites, the other answers.

#include <gtest/gtest.h>

#include <cstdio>
#include <optional>
#include <string>
#include <vector>

#include "E2EFixture.h"

namespace {

using namespace std::chrono_literals;
using e2e::Account;
using e2e::count;
using e2e::Database;
using e2e::EndToEndTest;
using e2e::Fight;
using e2e::joined;
using e2e::parseCard;
using e2e::parseResult;

// The tests below spell these uids out in the lines they expect: "invite 2" names the friend and
// "invited 1" the inviter, so a changed value must be changed there too.
constexpr int kInviter = 1;
constexpr int kFriend = 2;

// "final <own>/35 <friend>/35"
bool parseFinal(const std::string& line, int& own, int& other) {
    // sscanf already returns 2 once both numbers are read, even if the last "/35" is missing or
    // more text follows. The %n is stored only after that "/35" has matched, so comparing it with
    // the length makes the whole line count: "final 35/35 28/35" gives own 35, other 28 and used
    // 17, while "final 35/35 28/3" leaves used at 0 and is rejected.
    int used = 0;
    return std::sscanf(line.c_str(), "final %d/35 %d/35%n", &own, &other, &used) == 2 &&
           static_cast<std::size_t>(used) == line.size();
}

/// What one side printed about its fights.
struct Side {
    // The lines and the status come from the process; the fields after them are derived from the
    // lines by read().
    std::vector<std::string> lines;
    std::optional<int> status;
    int fights = 0;
    int wins = 0;
    int gainedExp = 0;
    int gainedNubi = 0;
    int draws = 0;                            // cards drawn (50 Nubi each) after a result
    std::vector<std::pair<int, int>> finals;  // own, friend

    // Adds to the totals without clearing them, so it is called once per side, after the process
    // has been waited for and its lines are complete.
    void read() {
        for (const std::string& line : lines) {
            int exp = 0;
            int nubi = 0;
            int own = 0;
            int other = 0;
            if (line.rfind("fight ", 0) == 0) {
                ++fights;
            } else if (parseResult(line, exp, nubi)) {
                // A lost fight prints a result too: it adds no win, but its exp and nubi still
                // count.
                wins += line.rfind("result win", 0) == 0 ? 1 : 0;
                gainedExp += exp;
                gainedNubi += nubi;
            } else if (parseCard(line) > 0) {
                // "card none" parses as 0 and so costs nothing in the nubi sum.
                ++draws;
            } else if (parseFinal(line, own, other)) {
                finals.emplace_back(own, other);
            }
        }
    }
};

// Runs both clients to their ends, keeps what each printed, and compares the two accounts of the
// fight with each other and then with the server's database. fight() has to come first, since it
// fills the balances and sides that expectOneFightKeptByTheServer() reads.
class FriendFightEndToEndTest : public EndToEndTest {
  protected:
    /// Runs the inviter and its friend to their ends.
    void fight(const std::vector<std::string>& inviterExtra,
               const std::vector<std::string>& friendExtra) {
        {
            // The balances must be read before either client starts, as the later sums begin from
            // them. The block closes this connection again before the fight.
            Database db(dbPath());
            ASSERT_TRUE(db.ok());
            before_[0] = db.account(kInviter);
            before_[1] = db.account(kFriend);
        }
        std::vector<std::string> common = {"--time-scale", "8", "--matches", "1"};
        std::vector<std::string> friendArgs = common;
        friendArgs.insert(friendArgs.end(), friendExtra.begin(), friendExtra.end());
        auto friendGame = startGameAs(kFriend, "friend", friendArgs);
        std::vector<std::string> inviterArgs = common;
        inviterArgs.push_back("--invite");
        inviterArgs.push_back(std::to_string(kFriend));
        inviterArgs.insert(inviterArgs.end(), inviterExtra.begin(), inviterExtra.end());
        auto inviterGame = startGameAs(kInviter, "inviter", inviterArgs);
        // A side that does not end in time leaves its status empty; that is not checked here but
        // by expectOneFightKeptByTheServer(). The friend's 60 s only begin once the inviter's wait
        // is over.
        inviter_.status = inviterGame->wait(240s, inviter_.lines);
        friend_.status = friendGame->wait(60s, friend_.lines);
        inviter_.read();
        friend_.read();
    }

    std::string transcripts() const {
        return "inviter:\n" + joined(inviter_.lines) + "friend:\n" + joined(friend_.lines) +
               "inviter log:\n" + logOf("inviter") + "friend log:\n" + logOf("friend");
    }

    /// Both ended normally after one fight that both saw the same way, and
    /// the server kept it and paid both.
    void expectOneFightKeptByTheServer() {
        // An empty status must stop the check here, because the next lines dereference both.
        ASSERT_TRUE(inviter_.status && friend_.status) << transcripts();
        EXPECT_EQ(*inviter_.status, 0) << transcripts();
        EXPECT_EQ(*friend_.status, 0) << transcripts();
        EXPECT_EQ(inviter_.fights, 1) << transcripts();
        EXPECT_EQ(friend_.fights, 1) << transcripts();
        ASSERT_EQ(inviter_.finals.size(), 1u) << transcripts();
        ASSERT_EQ(friend_.finals.size(), 1u) << transcripts();
        const auto [ownA, otherA] = inviter_.finals[0];
        const auto [ownB, otherB] = friend_.finals[0];
        // Each side prints its own count first, so the pairs must mirror each other: 35 and 28 at
        // the inviter means 28 and 35 at the friend.
        EXPECT_EQ(ownA, otherB) << transcripts();
        EXPECT_EQ(otherA, ownB) << transcripts();
        EXPECT_TRUE(ownA == 35 || ownB == 35) << "the first to 35 ends the fight";
        EXPECT_EQ(inviter_.wins + friend_.wins, 1) << transcripts();
        EXPECT_EQ(inviter_.wins, ownA == 35 ? 1 : 0) << transcripts();

        // The server has to end before the file is opened, so that what it wrote about the fight
        // is complete.
        stopServer();
        Database db(dbPath());
        ASSERT_TRUE(db.ok());
        const std::vector<Fight> fights = db.fights();
        // The database is new for each test, so the single row can only be this fight.
        ASSERT_EQ(fights.size(), 1u);
        const Fight& f = fights[0];
        EXPECT_EQ(f.uidA, kInviter);  // the room's inviter first
        EXPECT_EQ(f.uidB, kFriend);
        EXPECT_EQ(f.countA, ownA);
        EXPECT_EQ(f.countB, ownB);
        EXPECT_EQ(f.winner, ownA == 35 ? kInviter : kFriend);
        // Same order as before_: index 0 is the inviter, 1 the friend.
        const Side* sides[] = {&inviter_, &friend_};
        const int uids[] = {kInviter, kFriend};
        for (int i = 0; i < 2; ++i) {
            const Account after = db.account(uids[i]);
            // With 100 nubi before, 30 gained and one card drawn, 100 + 30 - 50 = 80 must be left.
            EXPECT_EQ(after.nubi, before_[i].nubi + sides[i]->gainedNubi - 50 * sides[i]->draws)
                << "uid " << uids[i];
            // The exp sum is only required while the level is unchanged; after a level-up any exp
            // passes.
            EXPECT_TRUE(after.level > before_[i].level ||
                        after.exp == before_[i].exp + sides[i]->gainedExp)
                << "uid " << uids[i] << ": exp " << before_[i].exp << "→" << after.exp
                << ", gained " << sides[i]->gainedExp;
        }
    }

    Account before_[2];
    Side inviter_;
    Side friend_;
};

TEST_F(FriendFightEndToEndTest, AnAcceptedInvitationIsFoughtToOneResultOnBothSides) {
    fight({}, {"--accept"});
    EXPECT_EQ(count(inviter_.lines, "friends "), 1) << transcripts();
    EXPECT_EQ(count(inviter_.lines, "invite 2"), 1) << transcripts();
    EXPECT_EQ(count(inviter_.lines, "agreed 2"), 1) << transcripts();
    EXPECT_EQ(count(friend_.lines, "invited 1"), 1) << transcripts();
    EXPECT_EQ(count(friend_.lines, "accept 1"), 1) << transcripts();
    expectOneFightKeptByTheServer();
}

TEST_F(FriendFightEndToEndTest, ARefusedInvitationIsRepeatedAndTheSecondIsFought) {
    fight({}, {"--refuse", "1"});
    // The order matters here, so the lines are compared as a sequence and not just counted.
    const std::vector<std::string> inviterEvents = {"invite 2", "refused 2", "invite 2",
                                                    "agreed 2"};
    std::vector<std::string> seen;
    for (const std::string& line : inviter_.lines) {
        // "unanswered " is collected as well, so an invitation that got no answer would break the
        // expected sequence.
        if (line.rfind("invite ", 0) == 0 || line.rfind("refused ", 0) == 0 ||
            line.rfind("agreed ", 0) == 0 || line.rfind("unanswered ", 0) == 0) {
            seen.push_back(line);
        }
    }
    EXPECT_EQ(seen, inviterEvents) << transcripts();
    EXPECT_EQ(count(friend_.lines, "invited 1"), 2) << transcripts();
    EXPECT_EQ(count(friend_.lines, "refuse 1"), 1) << transcripts();
    EXPECT_EQ(count(friend_.lines, "accept 1"), 1) << transcripts();
    expectOneFightKeptByTheServer();
}

TEST_F(FriendFightEndToEndTest, ThreeRefusalsAreTheLastAndTheInviterLeaves) {
    auto friendGame =
        startGameAs(kFriend, "friend", {"--time-scale", "8", "--refuse", "4", "--matches", "1"});
    auto inviter = startGameAs(kInviter, "inviter",
                               {"--time-scale", "8", "--invite", std::to_string(kFriend)});
    // Read into the member so that transcripts() can show the lines; the friend's output is not
    // read in this test, only its log appears there.
    std::optional<int> status = inviter->wait(120s, inviter_.lines);
    ASSERT_TRUE(status) << joined(inviter_.lines) << logOf("inviter");
    EXPECT_EQ(*status, 0) << transcripts();
    EXPECT_EQ(count(inviter_.lines, "invite 2"), 3) << transcripts();
    EXPECT_EQ(count(inviter_.lines, "refused 2"), 3) << transcripts();
    EXPECT_EQ(count(inviter_.lines, "fight "), 0) << transcripts();
    // The inviter ends right at the third refusal, with no further line such as a lobby.
    EXPECT_EQ(inviter_.lines.back(), "refused 2") << transcripts();
    friendGame.reset();  // it would wait for a fourth invitation
}

TEST_F(FriendFightEndToEndTest, AFriendWhoNeverComesOnlineEndsTheInviterWithStatusOne) {
    // Uid 3 is a friend of uid 1 in the default seed, but never logs in. The
    // wait is in real time, so this takes a minute.
    auto inviter = startGameAs(kInviter, "inviter", {"--time-scale", "8", "--invite", "3"});
    std::vector<std::string> lines;
    // The time scale does not shorten the wait for the friend, so the limit stays well above that
    // minute.
    std::optional<int> status = inviter->wait(120s, lines);
    ASSERT_TRUE(status) << joined(lines) << logOf("inviter");
    EXPECT_EQ(*status, 1);
    EXPECT_EQ(count(lines, "offline 3"), 1) << joined(lines);
    EXPECT_EQ(count(lines, "invite "), 0) << joined(lines);
}

}  // namespace
