// Every request over a real connection, and the exact bytes of its answer.
#include <gtest/gtest.h>

#include <map>
#include <set>

#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

// Starts a server inside the process on a temporary directory for each test and talks to it as uid
// 7, a new account with 100 Nubi and no cards. A test sends a request, then expectNext() takes the
// very next message, so the order of follow-up messages is checked along with their content;
// waitFor() passes over other messages instead. Answers are mostly compared raw against
// encodeText() and encodeInt() output, which also catches a missing, extra or swapped field.
// Expected numbers build on the earlier requests of the same test, so adding or moving one changes
// what later lines must expect.
class Requests : public ::testing::Test {
  protected:
    Requests() : server_(testOptions(dir_.path())) {}

    // A fatal failure here keeps the test body from running, so tests may rely on a live,
    // logged-in connection.
    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        ASSERT_TRUE(client_.login(server_.gamePort(), 7));
    }

    std::string headUrl(int uid) const {
        return "http://127.0.0.1:" + std::to_string(server_.ports().http) + "/head/" +
               std::to_string(uid) + ".png";
    }

    /// The next message, which must carry `tag`.
    Message expectNext(const char* tag) {
        // Without an answer the test is marked failed but goes on with an empty Message; a wrong
        // tag is reported and the message still returned.
        std::optional<Message> m = client_.next();
        if (!m) {
            ADD_FAILURE() << "no answer, expected " << tag;
            return {};
        }
        EXPECT_EQ(m->tag, tag);
        return *m;
    }

    // One match request carries all the results, as rematches. A win adds 20 Nubi, so
    // winMatches(10) pays for four draws of 50. The asserts leave just this helper, not the
    // calling test.
    void winMatches(int count) {
        client_.send("<#GET_RANDOM_PLAYER#>");
        ASSERT_TRUE(client_.waitFor("<#GET_RANDOM_PLAYER#>"));
        for (int k = 0; k < count; ++k) {
            client_.send("<#JIANGLI#>", {1});
            ASSERT_TRUE(client_.waitFor("<#RESULT#>"));
        }
    }

    // Declaration order matters: server_ is built from dir_.path(), so dir_ must come first.
    // Destruction runs backwards, client, server, then directory.
    TempDir dir_;
    InProcessServer server_;
    WireClient client_;
};

TEST_F(Requests, LoginAnswersOkAndANewAccountHasItsProfile) {
    // login() already consumed the OK; a second CONNECT for the same uid on
    // the same connection answers OK again, byte for byte.
    client_.send("<#CONNECT#>", {7});
    EXPECT_EQ(expectNext("<#OK#>").raw, encodeText("<#OK#>"));

    client_.send("<#GET_USER_INFO#>");
    // The name is chosen by the server, so it is checked for not being empty and then reused in
    // the expected bytes.
    const Message info = expectNext("<#GET_USER_INFO#>");
    ASSERT_EQ(info.texts.size(), 2u);
    EXPECT_FALSE(info.t(0).empty());
    EXPECT_EQ(info.t(1), headUrl(7));
    // level 1, no experience, a bar of 100, 100 Nubi to start with
    EXPECT_EQ(info.raw, encodeText("<#GET_USER_INFO#>") + encodeText(info.t(0)) +
                            encodeText(headUrl(7)) + encodeInt(1) + encodeInt(0) + encodeInt(100) +
                            encodeInt(100));
    // The owned cards come with the profile; none yet.
    EXPECT_EQ(expectNext("<#NIANG_CARD#>").raw, encodeText("<#NIANG_CARD#>") + encodeInt(0));
}

TEST_F(Requests, BalanceCardsOnlineCountAndHeartbeat) {
    client_.send("<#REFRESH_BEAN#>");
    EXPECT_EQ(expectNext("<#REFRESH_BEAN#>").raw, encodeText("<#REFRESH_BEAN#>") + encodeInt(100));
    client_.send("<#NIANG_CARD#>");
    EXPECT_EQ(expectNext("<#NIANG_CARD#>").raw, encodeText("<#NIANG_CARD#>") + encodeInt(0));
    client_.send("<#QUERY_ONLINE#>");
    EXPECT_EQ(expectNext("<#QUERY_ONLINE#>").raw, encodeText("<#QUERY_ONLINE#>") + encodeInt(1));
    WireClient second;
    ASSERT_TRUE(second.login(server_.gamePort(), 8));
    client_.send("<#QUERY_ONLINE#>");
    EXPECT_EQ(expectNext("<#QUERY_ONLINE#>").i(0), 2);
    // This message gets no answer, so silence is the expected result.
    client_.send("<-jump->");
    EXPECT_TRUE(client_.quietFor(50ms));
}

TEST_F(Requests, FriendsListsEverySeededFriendWithItsState) {
    WireClient one;
    WireClient two;
    ASSERT_TRUE(one.login(server_.gamePort(), 1));
    ASSERT_TRUE(two.login(server_.gamePort(), 2));
    one.send("<#U_FRIENDS#>");
    // Not expectNext(): the login of uid 2, a friend, may push its online state to this client
    // before the list arrives.
    const auto list = one.waitFor("<#U_FRIENDS#>");
    ASSERT_TRUE(list);
    ASSERT_EQ(list->i(0), 5);  // uids 2 to 6, the default seed
    std::string expected = encodeText("<#U_FRIENDS#>") + encodeInt(5);
    // Integers and texts are indexed separately, and i(0) is the count. For k = 1 the uid is i(4),
    // the level i(5) and the state i(6), with the name in t(2) and the head in t(3).
    for (int k = 0; k < 5; ++k) {
        // per friend: uid, name, head, level, state
        const int32_t uid = list->i(1 + 3 * static_cast<std::size_t>(k));
        EXPECT_EQ(uid, 2 + k);
        EXPECT_EQ(list->t(2 * static_cast<std::size_t>(k) + 1), headUrl(uid));
        EXPECT_EQ(list->i(3 + 3 * static_cast<std::size_t>(k)), uid == 2 ? 1 : 0);
        expected += encodeInt(uid) + encodeText(list->t(2 * static_cast<std::size_t>(k))) +
                    encodeText(headUrl(uid)) + encodeInt(1) + encodeInt(uid == 2 ? 1 : 0);
    }
    EXPECT_EQ(list->raw, expected);

    // uid 7 has no friends: the answer is still sent, with count 0.
    client_.send("<#U_FRIENDS#>");
    EXPECT_EQ(expectNext("<#U_FRIENDS#>").raw, encodeText("<#U_FRIENDS#>") + encodeInt(0));
}

TEST_F(Requests, RandomMatchGivesASimulatedOpponentAndItsRhythm) {
    // The opponent is drawn at random, so the ranges are tried over several draws. Asking again
    // without returning to the lobby is answered with a new match.
    for (int round = 0; round < 20; ++round) {
        client_.send("<#GET_RANDOM_PLAYER#>");
        const Message m = expectNext("<#GET_RANDOM_PLAYER#>");
        ASSERT_EQ(m.ints.size(), 11u);
        const int32_t uid = m.i(0);
        EXPECT_GE(uid, 900000001);
        EXPECT_EQ(m.t(1), headUrl(uid));
        EXPECT_GE(m.i(1), 1);  // level
        EXPECT_EQ(m.i(2), 0);  // not followed
        EXPECT_GE(m.i(3), 3);  // difficulty
        EXPECT_LE(m.i(3), 10);
        std::string expected = encodeText("<#GET_RANDOM_PLAYER#>") + encodeInt(uid) +
                               encodeText(m.t(0)) + encodeText(m.t(1));
        // The uid, i(0), was written before the two texts; the other ten integers follow them.
        // Rebuilding from parsed values proves the layout, while the range checks cover the
        // values.
        for (std::size_t k = 1; k < 11; ++k) {
            expected += encodeInt(m.i(k));
        }
        EXPECT_EQ(m.raw, expected);
        for (std::size_t stage = 4; stage < 11; ++stage) {
            EXPECT_GE(m.i(stage), 1);
            EXPECT_LE(m.i(stage), 100);
        }
    }
}

// The fields of a result are outcome, level, current experience, size of the bar, Nubi, gained
// experience and gained Nubi. Results follow each other without a pause here, so the rewards
// depend on testOptions() not demanding a noticeable match time.
TEST_F(Requests, ResultsRewardAMatchAndLevelsRise) {
    client_.send("<#JIANGLI#>", {1});
    // No random match was played: answered, but nothing gained.
    EXPECT_EQ(expectNext("<#RESULT#>").raw, encodeText("<#RESULT#>") + encodeInt(1) + encodeInt(1) +
                                                encodeInt(0) + encodeInt(100) + encodeInt(100) +
                                                encodeInt(0) + encodeInt(0));
    client_.send("<#GET_RANDOM_PLAYER#>");
    expectNext("<#GET_RANDOM_PLAYER#>");
    client_.send("<#JIANGLI#>", {0});
    EXPECT_EQ(expectNext("<#RESULT#>").raw, encodeText("<#RESULT#>") + encodeInt(0) + encodeInt(1) +
                                                encodeInt(10) + encodeInt(100) + encodeInt(105) +
                                                encodeInt(10) + encodeInt(5));
    // A rematch of the simulated opponent sends another result without a
    // new match request; it counts too. 10 + 3 x 30 = 100 fills level 1.
    for (int k = 0; k < 3; ++k) {
        client_.send("<#JIANGLI#>", {1});
        expectNext("<#RESULT#>");
    }
    client_.send("<#JIANGLI#>", {1});
    // The third win filled the bar exactly, so level 2 holds just the 30 of this win, in a bar of
    // 120. Nubi is 105 + 4 x 20 = 185; rising a level adds none.
    EXPECT_EQ(expectNext("<#RESULT#>").raw, encodeText("<#RESULT#>") + encodeInt(1) + encodeInt(2) +
                                                encodeInt(30) + encodeInt(120) + encodeInt(185) +
                                                encodeInt(30) + encodeInt(20));
}

TEST_F(Requests, CardDrawCostsFiftyAndIsRefusedWhenShort) {
    // The starting 100 Nubi pay for exactly two draws. The second may repeat the first card, hence
    // at least 1 owned card rather than an exact count.
    for (int32_t nubiAfter : {50, 0}) {
        client_.send("<#EXTRACT_CARD#>");
        const Message draw = expectNext("<#EXTRACT_CARD#>");
        EXPECT_EQ(draw.i(0), 1);
        EXPECT_GE(draw.i(1), 1);
        EXPECT_LE(draw.i(1), 10);
        EXPECT_EQ(draw.i(2), 0);
        const Message cards = expectNext("<#NIANG_CARD#>");
        EXPECT_GE(cards.i(0), 1);
        EXPECT_EQ(expectNext("<#REFRESH_BEAN#>").raw,
                  encodeText("<#REFRESH_BEAN#>") + encodeInt(nubiAfter));
    }
    client_.send("<#EXTRACT_CARD#>");
    EXPECT_EQ(expectNext("<#EXTRACT_CARD#>").raw,
              encodeText("<#EXTRACT_CARD#>") + encodeInt(0) + encodeInt(0) + encodeInt(0));
    // A refused draw sends neither the card list nor a balance.
    EXPECT_TRUE(client_.quietFor(50ms));
}

TEST_F(Requests, CollectionMilestonesAtFiveAndTenDifferentCards) {
    winMatches(80);  // 80 x 20 Nubi: plenty of draws
    std::set<int32_t> owned;
    int milestoneOne = 0;
    int milestoneTwo = 0;
    // The 1700 Nubi at the start cover 34 draws. The limit of 200 also counts refused attempts and
    // ends the loop if the collection never fills.
    for (int draws = 0; draws < 200 && owned.size() < 10; ++draws) {
        client_.send("<#EXTRACT_CARD#>");
        const Message draw = expectNext("<#EXTRACT_CARD#>");
        if (draw.i(0) == 0) {
            winMatches(10);
            continue;
        }
        const std::size_t before = owned.size();
        owned.insert(draw.i(1));
        // Comparing sizes before and after makes a duplicate expect 0: with five cards owned,
        // drawing one of them again leaves 5 and 5. The fifth different card goes from 4 to 5 and
        // expects 1.
        const int32_t expectedGather = (before < 5 && owned.size() == 5)     ? 1
                                       : (before < 10 && owned.size() == 10) ? 2
                                                                             : 0;
        EXPECT_EQ(draw.i(2), expectedGather) << "draw " << draws;
        milestoneOne += draw.i(2) == 1;
        milestoneTwo += draw.i(2) == 2;
        const Message cards = expectNext("<#NIANG_CARD#>");
        ASSERT_EQ(static_cast<std::size_t>(cards.i(0)), owned.size());
        std::string expected = encodeText("<#NIANG_CARD#>") + encodeInt(cards.i(0));
        // The set iterates in ascending order, so the server must list the owned cards by number,
        // without repeats.
        for (int32_t card : owned) {
            expected += encodeInt(card);
        }
        EXPECT_EQ(cards.raw, expected);
        expectNext("<#REFRESH_BEAN#>");
    }
    EXPECT_EQ(owned.size(), 10u);
    EXPECT_EQ(milestoneOne, 1);
    EXPECT_EQ(milestoneTwo, 1);
}

// The game's own question after a draw: how many of each owned card. Every
// draw that gave a card adds one copy of it.
TEST_F(Requests, CardCopiesCountEveryDrawnCopy) {
    client_.send("<#CARD_COPIES#>");
    EXPECT_EQ(expectNext("<#CARD_COPIES#>").raw, encodeText("<#CARD_COPIES#>") + encodeInt(0));
    // 100 + 40 x 20 = 900 Nubi, more than the 600 that twelve draws cost, so none may be refused.
    winMatches(40);
    std::map<int32_t, int32_t> drawn;
    for (int draws = 0; draws < 12; ++draws) {
        client_.send("<#EXTRACT_CARD#>");
        const Message draw = expectNext("<#EXTRACT_CARD#>");
        ASSERT_EQ(draw.i(0), 1) << "draw " << draws;
        ++drawn[draw.i(1)];
        expectNext("<#NIANG_CARD#>");
        expectNext("<#REFRESH_BEAN#>");
    }
    client_.send("<#CARD_COPIES#>");
    std::string expected =
        encodeText("<#CARD_COPIES#>") + encodeInt(static_cast<int32_t>(drawn.size()));
    // Pairs of card and copies in ascending card order, after the number of different cards. Draws
    // of 3, 8 and 3 would give 2, then 3, 2, then 8, 1.
    for (const auto& [card, copies] : drawn) {
        expected += encodeInt(card) + encodeInt(copies);
    }
    EXPECT_EQ(expectNext("<#CARD_COPIES#>").raw, expected);
}

// The rows share one day's allowance, so their order matters. From 100 Nubi, 20 gives 120, -5
// nothing, 1000 is cut to 20, and 7 brings the day to 47. The next 20 is cut to the remaining 13,
// giving 160, and the last finds nothing left.
TEST_F(Requests, ShareRewardIsBoundedPerShareAndPerDay) {
    struct Share {
        int32_t asked;
        int32_t nubiAfter;  // -1: no balance update follows
    };
    // 20 per share at most, 60 a day at most, nothing for a negative amount.
    const Share shares[] = {{20, 120}, {-5, -1}, {1000, 140}, {7, 147}, {20, 160}, {20, -1}};
    for (const Share& s : shares) {
        client_.send("<#ADD_LIGHT_BEAN#>", {s.asked});
        // The bare tag comes back even when nothing is credited; what tells the cases apart is
        // whether a balance follows.
        EXPECT_EQ(expectNext("<#ADD_LIGHT_BEAN#>").raw, encodeText("<#ADD_LIGHT_BEAN#>"));
        if (s.nubiAfter >= 0) {
            EXPECT_EQ(expectNext("<#REFRESH_BEAN#>").i(0), s.nubiAfter) << s.asked;
        } else {
            EXPECT_TRUE(client_.quietFor(30ms)) << s.asked;
        }
    }
}

}  // namespace
}  // namespace mivo::servertest
