// Friends made by code between fresh accounts on a `keys` server: the code
// and its renewal, adding (both lists, the owner told), the refusals,
// guessing past the limits, removing with both online or one offline, and
// adding or removing while a fight or an invitation is under way.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <filesystem>
#include <string>
#include <vector>

#include <sodium.h>

#include "AccountClient.h"
#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

/// The uids in a "<#U_FRIENDS#>" message, with their online states.
std::vector<std::pair<int32_t, int32_t>> friendsIn(const Message& list) {
    std::vector<std::pair<int32_t, int32_t>> entries;
    // Each entry: uid, name, head, level, state; the ints hold the count
    // first, then uid, level and state of each.
    for (int32_t k = 0; k < list.i(0); ++k) {
        // With two entries the ints run count, uid, level, state, uid, level, state: k = 1 gives
        // base 4, so the uid is int 4 and the state int 6. The level at base + 1 is left out, as
        // the tests here compare only who is listed and in what state.
        const std::size_t base = 1 + 3 * static_cast<std::size_t>(k);
        entries.emplace_back(list.i(base), list.i(base + 2));
    }
    return entries;
}

// Fixture with a fresh `keys` server for each test. The default limits of 1000 guesses keep the
// wrong codes typed in the ordinary tests far from a refusal for guessing; FriendGuesses lowers
// them to reach it.
class FriendCodes : public ::testing::Test {
  protected:
    explicit FriendCodes(int perAccount = 1000, int perAddress = 1000)
        : server_([&] {
              auto options = testOptions(dir_.path());
              options.login = mivo::server::LoginMode::Keys;
              options.friendGuessesPerAccount = perAccount;
              options.friendGuessesPerAddress = perAddress;
              return options;
          }()) {}
    void SetUp() override { ASSERT_TRUE(server_.ok()) << server_.error(); }
    int port() const { return server_.gamePort(); }

    // One account and its connection. The key has to outlive the connection, because a later login
    // under the same uid must be made with it; uid stays 0 until join() has succeeded.
    struct Player {
        DeviceKey key;
        WireClient client;
        int32_t uid = 0;
    };

    // Makes an account, then enters it with "<#CONNECT#>". The source address is set first, since
    // it has to be in place before the client connects. A failed ASSERT leaves only this helper,
    // not the calling test, which then goes on with a player that never got in.
    void join(Player& p, const std::string& source = {}) {
        if (!source.empty()) {
            p.client.setSourceAddress(source);
        }
        const auto uid = makeAccount(p.client, port(), p.key);
        ASSERT_TRUE(uid);
        p.uid = *uid;
        p.client.send("<#CONNECT#>", {p.uid});
        ASSERT_TRUE(p.client.waitFor("<#OK#>"));
    }

    // Asks for the code with 0, or has it replaced with 1. Without an answer it records a failure
    // and returns an empty string, so the caller can carry on.
    std::string codeOf(Player& p, bool renew = false) {
        p.client.send("<#FRIEND_CODE#>", {renew ? 1 : 0});
        const auto answer = p.client.waitFor("<#FRIEND_CODE#>");
        EXPECT_TRUE(answer);
        return answer ? answer->t(0) : std::string();
    }

    /// "<#ADD_FRIEND#>" with `code`: result and uid.
    std::pair<int32_t, int32_t> add(Player& p, const std::string& code) {
        // The code travels as text, hence the request encoded by hand. The results met in these
        // tests are 0 added, 1 no such code, 2 already friends, 3 one's own code, 4 too many
        // guesses and 5 list full. The uid is the owner's for 0, 2 and 3, and 0 for 1 and 4.
        p.client.sendRaw(encodeRequest("<#ADD_FRIEND#>", {}, {code}));
        const auto answer = p.client.waitFor("<#ADD_FRIEND#>");
        EXPECT_TRUE(answer);
        // The pair of -1 matches none of the answers the tests expect, so a missing answer also
        // fails the caller's comparison.
        return answer ? std::pair{answer->i(0), answer->i(1)} : std::pair{-1, -1};
    }

    std::vector<std::pair<int32_t, int32_t>> listOf(Player& p) {
        p.client.send("<#U_FRIENDS#>");
        const auto list = p.client.waitFor("<#U_FRIENDS#>");
        EXPECT_TRUE(list);
        return list ? friendsIn(*list) : std::vector<std::pair<int32_t, int32_t>>{};
    }

    // `b` types the code of `a`, so `a` is the owner and the one who is told. Reading that notice
    // here means the friendship stands on both sides before the test goes on.
    void befriend(Player& a, Player& b) {
        ASSERT_EQ(add(b, codeOf(a)), std::pair(0, a.uid));
        ASSERT_TRUE(a.client.waitFor("<#BEFRIENDED#>"));
    }

    // Must stay declared before server_: members are built in this order, and the constructor's
    // lambda reads dir_.path() while building the server. The reverse order of destruction also
    // ends the server before its directory object.
    TempDir dir_;
    InProcessServer server_;
};

TEST_F(FriendCodes, AddingByCodeMakesFriendsBothWaysAndTellsTheOwner) {
    Player a;
    Player b;
    join(a);
    join(b);
    const std::string code = codeOf(a);
    ASSERT_EQ(code.size(), 8u);
    EXPECT_EQ(codeOf(a), code);  // kept until renewed
    // Asks once more because codeOf() returns only the first text of the answer; the link is the
    // second.
    const auto link = [&] {
        a.client.send("<#FRIEND_CODE#>", {0});
        return a.client.waitFor("<#FRIEND_CODE#>")->t(1);
    }();
    EXPECT_EQ(link, "");  // this server serves no page

    ASSERT_EQ(add(b, code), std::pair(0, a.uid));
    const auto listB = b.client.waitFor("<#U_FRIENDS#>");
    ASSERT_TRUE(listB);
    // State 1 is online and free; a friend in a fight shows as 2.
    EXPECT_EQ(friendsIn(*listB), (std::vector<std::pair<int32_t, int32_t>>{{a.uid, 1}}));
    const auto listA = a.client.waitFor("<#U_FRIENDS#>");
    ASSERT_TRUE(listA);
    EXPECT_EQ(friendsIn(*listA), (std::vector<std::pair<int32_t, int32_t>>{{b.uid, 1}}));
    const auto told = a.client.waitFor("<#BEFRIENDED#>");
    ASSERT_TRUE(told);
    EXPECT_EQ(told->i(0), b.uid);
    EXPECT_FALSE(told->t(0).empty());

    // Friends may fight now.
    b.client.send("<#FIGHT#>", {a.uid});
    EXPECT_TRUE(a.client.waitFor("<#FIGHT_APPLY#>"));

    // The other answers, as a table of what is typed.
    struct Case {
        const char* what;
        Player* who;
        std::string typed;
        std::pair<int32_t, int32_t> answer;
    };
    // The first character is swapped for one that surely differs, 'A' becoming 'B' and anything
    // else 'A', so the length stays 8 and only the content is wrong.
    std::string typo = code;
    typo[0] = typo[0] == 'A' ? 'B' : 'A';
    std::string spaced = code.substr(0, 4) + "-" + code.substr(4, 3);  // 8 bytes, 7 letters
    // These cases rest on the friendship made above: the same code that gave 0 for `b` now gives
    // 2.
    const std::vector<Case> cases = {
        {"already friends", &b, code, {2, a.uid}},
        {"one's own code", &a, code, {3, a.uid}},
        {"a typo", &b, typo, {1, 0}},
        {"too short", &b, spaced, {1, 0}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        EXPECT_EQ(add(*c.who, c.typed), c.answer);
    }
}

TEST_F(FriendCodes, ARenewedCodeEndsTheOldOne) {
    Player a;
    Player b;
    join(a);
    join(b);
    const std::string old = codeOf(a);
    const std::string renewed = codeOf(a, true);
    EXPECT_NE(renewed, old);
    EXPECT_EQ(codeOf(a), renewed);
    // The result 0 in the next step also shows that the old code made no friendship, since that
    // would have turned it into 2.
    EXPECT_EQ(add(b, old), std::pair(1, 0));
    EXPECT_EQ(add(b, renewed), std::pair(0, a.uid));
}

TEST_F(FriendCodes, RemovingEndsItOnBothListsAndForTheOfflineOneAtItsNextLogin) {
    Player a;
    Player b;
    Player c;
    join(a);
    join(b);
    join(c);
    befriend(a, b);
    befriend(a, c);

    a.client.send("<#REMOVE_FRIEND#>", {b.uid});
    const auto mine = a.client.waitFor("<#FRIEND_REMOVED#>");
    ASSERT_TRUE(mine);
    EXPECT_EQ(mine->i(0), b.uid);
    const auto theirs = b.client.waitFor("<#FRIEND_REMOVED#>");
    ASSERT_TRUE(theirs);
    EXPECT_EQ(theirs->i(0), a.uid);
    EXPECT_EQ(listOf(a), (std::vector<std::pair<int32_t, int32_t>>{{c.uid, 1}}));
    EXPECT_TRUE(listOf(b).empty());

    c.client.disconnect();
    a.client.send("<#REMOVE_FRIEND#>", {c.uid});
    // Waiting for the answer makes sure the removal is done before C logs in again, so C's list
    // can only come from what the server kept.
    ASSERT_TRUE(a.client.waitFor("<#FRIEND_REMOVED#>"));
    WireClient again;
    ASSERT_TRUE(loginWithKey(again, port(), c.uid, c.key));
    again.send("<#U_FRIENDS#>");
    const auto list = again.waitFor("<#U_FRIENDS#>");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->i(0), 0);
    EXPECT_TRUE(listOf(a).empty());
}

TEST_F(FriendCodes, AddingWhileTheOwnerFightsAndRemovingEndsTheirInvitationAndFight) {
    Player a;
    Player b;
    Player c;
    join(a);
    join(b);
    join(c);
    befriend(a, b);
    b.client.send("<#FIGHT#>", {a.uid});
    ASSERT_TRUE(a.client.waitFor("<#FIGHT_APPLY#>"));
    a.client.send("<#FIGHT_AGREE#>", {b.uid});
    ASSERT_TRUE(a.client.waitFor("<#FIGHT_BEGIN#>"));
    // Both starts are awaited before C adds A, so A is certainly in the fight by then and the
    // state 2 below does not depend on timing.
    ASSERT_TRUE(b.client.waitFor("<#FIGHT_BEGIN#>"));

    // C adds A, who is in a fight: A is told, and C sees A busy.
    ASSERT_EQ(add(c, codeOf(a)), std::pair(0, a.uid));
    const auto listC = c.client.waitFor("<#U_FRIENDS#>");
    ASSERT_TRUE(listC);
    EXPECT_EQ(friendsIn(*listC), (std::vector<std::pair<int32_t, int32_t>>{{a.uid, 2}}));
    EXPECT_TRUE(a.client.waitFor("<#BEFRIENDED#>"));

    // The fight goes on.
    a.client.send("<#READY_TO_FINISH#>");
    // The start goes out only when both players are ready, so both have to send before either is
    // waited for.
    b.client.send("<#READY_TO_FINISH#>");
    ASSERT_TRUE(a.client.waitFor("<#GAME_START#>"));
    ASSERT_TRUE(b.client.waitFor("<#GAME_START#>"));

    // B ends the friendship mid-fight: A hears it as a friend who left.
    b.client.send("<#REMOVE_FRIEND#>", {a.uid});
    EXPECT_TRUE(a.client.waitFor("<#GAME_OVER2#>"));
    EXPECT_TRUE(a.client.waitFor("<#FRIEND_REMOVED#>"));

    // C invites A; A ends the friendship: C's waiting ends as a refusal.
    a.client.send("<#GET_USER_INFO#>");  // back in the lobby
    // The answer shows that the server has handled A's return to the lobby. C's invitation comes
    // over another connection and could otherwise overtake it and find A still busy.
    ASSERT_TRUE(a.client.waitFor("<#GET_USER_INFO#>"));
    c.client.send("<#FIGHT#>", {a.uid});
    ASSERT_TRUE(a.client.waitFor("<#FIGHT_APPLY#>"));
    a.client.send("<#REMOVE_FRIEND#>", {c.uid});
    const auto refused = c.client.waitFor("<#FIGHT_UN_AGREE#>");
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->i(0), a.uid);
}

// Under keys a rejoin after a cut is a login like any other: proof first.
TEST_F(FriendCodes, ARejoinAfterACutProvesTheKeyFirst) {
    Player a;
    Player b;
    join(a);
    join(b);
    befriend(a, b);
    b.client.send("<#FIGHT#>", {a.uid});
    ASSERT_TRUE(a.client.waitFor("<#FIGHT_APPLY#>"));
    a.client.send("<#FIGHT_AGREE#>", {b.uid});
    const auto begin = a.client.waitFor("<#FIGHT_BEGIN#>");
    ASSERT_TRUE(begin);
    // The room id is needed to rejoin, and the cut connection is the one that was told it.
    const int32_t room = begin->i(1);
    a.client.send("<#READY_TO_FINISH#>");
    b.client.send("<#READY_TO_FINISH#>");
    ASSERT_TRUE(a.client.waitFor("<#GAME_START#>"));
    a.client.reset();

    WireClient unproven;
    ASSERT_TRUE(unproven.connect(port()));
    unproven.send("<#CONNECT#>", {a.uid});
    unproven.send("<#RECONNECT_PK#>", {a.uid, room});
    // Not one byte may come back: neither an "<#OK#>" for the bare uid nor an answer to the rejoin
    // sent right behind it.
    EXPECT_FALSE(unproven.readBytes(1).has_value());

    WireClient back;
    ASSERT_TRUE(loginWithKey(back, port(), a.uid, a.key));
    back.send("<#RECONNECT_PK#>", {a.uid, room});
    const auto rejoined = back.waitFor("<#RECONNECT_PK#>");
    ASSERT_TRUE(rejoined);
    EXPECT_EQ(rejoined->i(0), 2);  // the fight goes on
}

// A list holds 500 friends: the 500th is added, the 501st refused.
TEST(FriendLimit, FiveHundredAtTheLimitAndOnePast) {
    TempDir dir;
    DeviceKey popular;
    const std::string seed = dir.path() + "/seed.txt";
    {
        FILE* file = std::fopen(seed.c_str(), "w");
        ASSERT_NE(file, nullptr);
        // Two hex digits for each byte plus the terminating zero that sodium_bin2hex writes; a
        // 32-byte key would need 65. Because that zero is part of the string's size, the text is
        // printed through c_str().
        std::string hex(2 * popular.publicKey().size() + 1, '\0');
        sodium_bin2hex(hex.data(), hex.size(),
                       reinterpret_cast<const unsigned char*>(popular.publicKey().data()),
                       popular.publicKey().size());
        std::fprintf(file, "key 100 %s\n", hex.c_str());
        // Uids 1000 to 1498 make 499 friends, one short of the limit, so the first adder below
        // becomes the 500th.
        for (int uid = 1000; uid < 1499; ++uid) {
            std::fprintf(file, "friends 100 %d\n", uid);
        }
        // Closing flushes the buffered lines; the server must find the whole seed when it starts.
        std::fclose(file);
    }
    auto options = testOptions(dir.path());
    options.login = mivo::server::LoginMode::Keys;
    options.seed = seed;
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient owner;
    ASSERT_TRUE(loginWithKey(owner, server.gamePort(), 100, popular));
    owner.send("<#FRIEND_CODE#>", {0});
    const auto code = owner.waitFor("<#FRIEND_CODE#>");
    ASSERT_TRUE(code);
    // Each round uses a new account with the same code: the first gets 0, the second 5. The count
    // of 500 at the end confirms that the refused one was not added.
    for (const int32_t expected : {0, 5}) {
        DeviceKey key;
        WireClient adder;
        const auto uid = makeAccount(adder, server.gamePort(), key);
        ASSERT_TRUE(uid);
        adder.send("<#CONNECT#>", {*uid});
        ASSERT_TRUE(adder.waitFor("<#OK#>"));
        adder.sendRaw(encodeRequest("<#ADD_FRIEND#>", {}, {code->t(0)}));
        const auto answer = adder.waitFor("<#ADD_FRIEND#>");
        ASSERT_TRUE(answer);
        EXPECT_EQ(answer->i(0), expected);
    }
    owner.send("<#U_FRIENDS#>");
    const auto list = owner.waitFor("<#U_FRIENDS#>");
    ASSERT_TRUE(list);
    EXPECT_EQ(list->i(0), 500);
}

class FriendGuesses : public FriendCodes {
  protected:
    // Three guesses per account and five per address, far enough apart for each test to reach one
    // limit without the other.
    FriendGuesses() : FriendCodes(3, 5) {}
};

TEST_F(FriendGuesses, PerAccountAtTheLimitAndOnePast) {
    Player a;
    Player b;
    join(a);
    join(b, "127.0.0.2");
    const std::string code = codeOf(a);
    // Three wrong codes use up the account's limit while the address is still below its five, so
    // the 4 that follows can only come from the account.
    for (const char* guess : {"AAAAAAAA", "BBBBBBBB", "CCCCCCCC"}) {
        EXPECT_EQ(add(b, guess), std::pair(1, 0)) << guess;
    }
    EXPECT_EQ(add(b, code), std::pair(4, 0));  // even the right one waits
}

TEST_F(FriendGuesses, PerAddressAtTheLimitAndOnePast) {
    Player a;
    Player b;
    Player c;
    Player d;
    join(a);
    join(b, "127.0.0.3");
    join(c, "127.0.0.3");
    join(d, "127.0.0.4");
    const std::string code = codeOf(a);
    EXPECT_EQ(add(b, "AAAAAAAA"), std::pair(1, 0));
    EXPECT_EQ(add(b, "BBBBBBBB"), std::pair(1, 0));
    EXPECT_EQ(add(c, "CCCCCCCC"), std::pair(1, 0));
    EXPECT_EQ(add(c, "DDDDDDDD"), std::pair(1, 0));
    EXPECT_EQ(add(c, "EEEEEEEE"), std::pair(1, 0));  // the fifth from the address
    // `b` has made two guesses and `c` three, five in all from 127.0.0.3. `b` is still under its
    // own limit of three, so this refusal comes from the address.
    EXPECT_EQ(add(b, code), std::pair(4, 0));
    EXPECT_EQ(add(d, code), std::pair(0, a.uid));  // another address
}

TEST(FriendLink, PointsAtThePageWhenTheServerServesOne) {
    TempDir dir;
    auto options = testOptions(dir.path());
    options.login = mivo::server::LoginMode::Keys;
    // The directory is made before the server starts, so the web root it is given already exists.
    std::filesystem::create_directories(dir.path() + "/web");
    options.webRoot = dir.path() + "/web";
    InProcessServer server(options);
    ASSERT_TRUE(server.ok()) << server.error();
    DeviceKey key;
    WireClient client;
    const auto uid = makeAccount(client, server.gamePort(), key);
    ASSERT_TRUE(uid);
    client.send("<#CONNECT#>", {*uid});
    ASSERT_TRUE(client.waitFor("<#OK#>"));
    client.send("<#FRIEND_CODE#>", {0});
    const auto code = client.waitFor("<#FRIEND_CODE#>");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->t(1), "http://127.0.0.1:" + std::to_string(server.ports().http) +
                              "/?add-friend=" + code->t(0));
}

TEST(FriendCodesOnAnOpenServer, WorkForAnnouncedClientsOnly) {
    TempDir dir;
    InProcessServer server(testOptions(dir.path()));
    ASSERT_TRUE(server.ok()) << server.error();
    WireClient phone;
    ASSERT_TRUE(phone.login(server.gamePort(), 1));
    phone.send("<#FRIEND_CODE#>", {0});
    // The read comes first and has to end without data; the two checks after it tell a closed
    // connection from mere silence or an unknown message.
    EXPECT_FALSE(phone.readBytes(1).has_value());
    EXPECT_TRUE(phone.closedByServer());
    EXPECT_TRUE(phone.unknownTag().empty());

    // A client that asked for a challenge may log in by uid and use them.
    WireClient announced;
    ASSERT_TRUE(announced.connect(server.gamePort()));
    // The challenge is asked for but never answered: on this server the request alone marks the
    // client, and the bare uid below is still accepted.
    ASSERT_TRUE(askChallenge(announced));
    announced.send("<#CONNECT#>", {2});
    ASSERT_TRUE(announced.waitFor("<#OK#>"));
    announced.send("<#FRIEND_CODE#>", {0});
    const auto code = announced.waitFor("<#FRIEND_CODE#>");
    ASSERT_TRUE(code);
    EXPECT_EQ(code->t(0).size(), 8u);
}

}  // namespace
}  // namespace mivo::servertest
