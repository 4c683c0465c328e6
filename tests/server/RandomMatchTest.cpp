// A whole random match as the game client plays it: lobby, match, result,
// card draw, rematch, back to the lobby.
#include <gtest/gtest.h>

#include "ServerHarness.h"
#include "WireClient.h"
#include "server/game/Matchmaker.h"
#include "server/game/Names.h"

namespace mivo::servertest {
namespace {

TEST(RandomMatch, WholeLife) {
    TempDir dir;
    InProcessServer server(testOptions(dir.path()));
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient friendOfPlayer;
    ASSERT_TRUE(friendOfPlayer.login(server.gamePort(), 2));
    WireClient player;
    ASSERT_TRUE(player.login(server.gamePort(), 1));
    EXPECT_EQ(friendOfPlayer.waitFor("<#F_ONLINE#>")->i(2), 1);

    // The lobby after its connect.
    player.send("<#GET_USER_INFO#>");
    player.send("<#U_FRIENDS#>");
    player.send("<#QUERY_ONLINE#>");
    const auto info = player.waitFor("<#GET_USER_INFO#>");
    ASSERT_TRUE(info);
    ASSERT_TRUE(player.waitFor("<#NIANG_CARD#>"));
    const auto friends = player.waitFor("<#U_FRIENDS#>");
    ASSERT_TRUE(friends);
    EXPECT_EQ(friends->i(3), 1);  // uid 2 is online
    EXPECT_EQ(player.waitFor("<#QUERY_ONLINE#>")->i(0), 2);

    // The match button, 1 to 3 s later the request; the answer well within 10 s.
    const auto asked = std::chrono::steady_clock::now();
    player.send("<#GET_RANDOM_PLAYER#>");
    const auto match = player.waitFor("<#GET_RANDOM_PLAYER#>");
    ASSERT_TRUE(match);
    EXPECT_LT(std::chrono::steady_clock::now() - asked, 1s);
    // The friend sees the player in a fight.
    const auto busy = friendOfPlayer.waitFor("<#F_ONLINE#>");
    ASSERT_TRUE(busy);
    EXPECT_EQ(busy->i(1), 1);
    EXPECT_EQ(busy->i(2), 2);

    // The player wins, draws a card, loses the simulated opponent's rematch.
    player.send("<#JIANGLI#>", {1});
    const auto won = player.waitFor("<#RESULT#>");
    ASSERT_TRUE(won);
    EXPECT_EQ(won->i(0), 1);
    EXPECT_EQ(won->i(4), info->i(3) + 20);  // Nubi
    player.send("<#EXTRACT_CARD#>");
    const auto draw = player.waitFor("<#EXTRACT_CARD#>");
    ASSERT_TRUE(draw);
    EXPECT_EQ(draw->i(0), 1);
    const auto cards = player.waitFor("<#NIANG_CARD#>");
    EXPECT_EQ(cards->i(0), 1);
    EXPECT_EQ(cards->i(1), draw->i(1));
    EXPECT_EQ(player.waitFor("<#REFRESH_BEAN#>")->i(0), won->i(4) - 50);
    player.send("<#JIANGLI#>", {0});
    const auto lost = player.waitFor("<#RESULT#>");
    EXPECT_EQ(lost->i(0), 0);
    EXPECT_EQ(lost->i(5), 10);
    EXPECT_EQ(lost->i(6), 5);

    // Back in a new lobby: free again for the friend.
    player.send("<#GET_USER_INFO#>");
    const auto again = player.waitFor("<#GET_USER_INFO#>");
    EXPECT_EQ(again->i(3), lost->i(4));
    EXPECT_EQ(again->i(1), lost->i(2));  // current experience
    const auto free = friendOfPlayer.waitFor("<#F_ONLINE#>");
    EXPECT_EQ(free->i(2), 1);
    EXPECT_TRUE(server.logLines("random match: uid 1 against simulated").size() == 1);
}

// Two bars with the same penguin: a player cannot tell which one is theirs.
TEST(RandomMatch, OpponentNeverWearsThePlayersAnimal) {
    using mivo::server::animalOf;
    using mivo::server::PoolPlayer;
    // Uids of the pool that share player 1's animal, and one that does not.
    std::vector<PoolPlayer> same;
    int32_t other = 0;
    for (int32_t uid = 900000001; same.size() < 6 || other == 0; ++uid) {
        if (&animalOf(uid) == &animalOf(1)) {
            same.push_back({uid, 1});
        } else if (other == 0) {
            other = uid;
        }
    }
    struct Case {
        const char* name;
        std::vector<PoolPlayer> pool;
        int32_t expected;  // 0: anything but the player's animal
    };
    std::vector<PoolPlayer> mixed = same;
    mixed.push_back({other, 30});  // the farthest level: never among the closest five otherwise
    const Case cases[] = {
        {"the only other animal is far in level", mixed, other},
        {"no other animal at all: the pool as it is", same, -1},
    };
    std::mt19937_64 random(3);
    for (const Case& c : cases) {
        for (int draw = 0; draw < 50; ++draw) {
            const auto match = mivo::server::pickRandomMatch(1, 1500, c.pool, random, 1);
            if (c.expected > 0) {
                EXPECT_EQ(match.opponentUid, c.expected) << c.name;
            } else {
                EXPECT_EQ(&animalOf(match.opponentUid), &animalOf(1)) << c.name;
            }
        }
    }

    // Over the wire, with the default pool, for players of many animals.
    TempDir dir;
    InProcessServer server(testOptions(dir.path()));
    ASSERT_TRUE(server.ok()) << server.error();
    for (int32_t uid = 1; uid <= 48; ++uid) {
        WireClient player;
        ASSERT_TRUE(player.login(server.gamePort(), uid));
        for (int match = 0; match < 6; ++match) {
            player.send("<#GET_RANDOM_PLAYER#>");
            const auto given = player.waitFor("<#GET_RANDOM_PLAYER#>");
            ASSERT_TRUE(given);
            EXPECT_NE(&animalOf(given->i(0)), &animalOf(uid)) << "uid " << uid;
            EXPECT_FALSE(given->t(0).ends_with(animalOf(uid).name))
                << "uid " << uid << " against " << given->t(0);
            EXPECT_TRUE(given->t(1).ends_with("/head/" + std::to_string(given->i(0)) + ".png"));
            player.send("<#GET_USER_INFO#>");
            ASSERT_TRUE(player.waitFor("<#GET_USER_INFO#>"));
        }
    }
}

}  // namespace
}  // namespace mivo::servertest
