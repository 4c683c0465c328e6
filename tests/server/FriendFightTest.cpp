// Whole friend fights with two real clients: invitation, start, counts,
// result, rematch, quitting, leaving the result, rejoining with each code
// and the room time-out.
#include <gtest/gtest.h>

#include <cstdio>

#include <sqlite3.h>

#include "ServerHarness.h"
#include "WireClient.h"

namespace mivo::servertest {
namespace {

class FriendFight : public ::testing::Test {
  protected:
    explicit FriendFight(double roomTimeout = 60.0, bool onFile = false)
        : server_([&] {
              auto options = testOptions(dir_.path());
              options.roomTimeoutSeconds = roomTimeout;
              if (onFile) {
                  options.dbPath = dir_.path() + "/mivo.db";
              }
              return options;
          }()) {}

    void SetUp() override {
        ASSERT_TRUE(server_.ok()) << server_.error();
        ASSERT_TRUE(a_.login(server_.gamePort(), 1));
        ASSERT_TRUE(b_.login(server_.gamePort(), 2));
    }

    /// Invitation, agreement and "<#FIGHT_BEGIN#>" to both; the room id.
    int32_t openRoom() {
        a_.send("<#FIGHT#>", {2});
        const auto apply = b_.waitFor("<#FIGHT_APPLY#>");
        EXPECT_TRUE(apply);
        EXPECT_TRUE(a_.waitFor("<#FIGHT_APPLY_WAIT#>"));
        b_.send("<#FIGHT_AGREE#>", {1});
        const auto beginA = a_.waitFor("<#FIGHT_BEGIN#>");
        const auto beginB = b_.waitFor("<#FIGHT_BEGIN#>");
        if (!beginA || !beginB) {
            ADD_FAILURE() << "no FIGHT_BEGIN";
            return 0;
        }
        EXPECT_EQ(beginA->i(1), beginB->i(1));  // one room
        EXPECT_EQ(beginA->i(0), beginB->i(0));  // one difficulty
        EXPECT_GE(beginA->i(0), 3);
        EXPECT_LE(beginA->i(0), 10);
        EXPECT_EQ(beginA->i(2), 2);  // the other player
        EXPECT_EQ(beginB->i(2), 1);
        return beginA->i(1);
    }

    void startFight() {
        a_.send("<#READY_TO_FINISH#>");
        EXPECT_TRUE(a_.quietFor(30ms)) << "started before both were ready";
        b_.send("<#READY_TO_FINISH#>");
        EXPECT_TRUE(a_.waitFor("<#GAME_START#>"));
        EXPECT_TRUE(b_.waitFor("<#GAME_START#>"));
    }

    /// `who` clears `pairs` pairs; both see every count.
    void clear(WireClient& who, int pairs) {
        for (int k = 0; k < pairs; ++k) {
            who.send("<#ADD_POINT#>");
            ASSERT_TRUE(a_.waitFor("<#NOW_COUNT#>"));
            ASSERT_TRUE(b_.waitFor("<#NOW_COUNT#>"));
        }
    }

    TempDir dir_;
    InProcessServer server_;
    WireClient a_;
    WireClient b_;
};

TEST_F(FriendFight, InvitationRefusedByTheFriendOrTheServer) {
    a_.send("<#FIGHT#>", {2});
    const auto apply = b_.waitFor("<#FIGHT_APPLY#>");
    ASSERT_TRUE(apply);
    EXPECT_EQ(apply->i(0), 1);
    EXPECT_EQ(apply->i(1), 1);  // level
    EXPECT_NE(apply->t(1).find("/head/1.png"), std::string::npos);
    EXPECT_EQ(apply->raw, encodeText("<#FIGHT_APPLY#>") + encodeInt(1) + encodeText(apply->t(0)) +
                              encodeText(apply->t(1)) + encodeInt(1));
    EXPECT_EQ(a_.waitFor("<#FIGHT_APPLY_WAIT#>")->raw, encodeText("<#FIGHT_APPLY_WAIT#>"));
    b_.send("<#FIGHT_UN_AGREE#>", {1});
    EXPECT_EQ(a_.waitFor("<#FIGHT_UN_AGREE#>")->raw,
              encodeText("<#FIGHT_UN_AGREE#>") + encodeInt(2));
    // A refused invitation cannot be agreed to afterwards.
    b_.send("<#FIGHT_AGREE#>", {1});
    EXPECT_TRUE(server_.waitForLog("no open invitation"));

    // Offline friend, stranger, oneself: the server refuses at once.
    for (int32_t invitee : {3, 7, 1}) {
        a_.send("<#FIGHT#>", {invitee});
        const auto refused = a_.waitFor("<#FIGHT_UN_AGREE#>");
        ASSERT_TRUE(refused) << invitee;
        EXPECT_EQ(refused->i(0), invitee);
    }
}

TEST_F(FriendFight, WholeFightWithResultRewardsAndPresence) {
    WireClient c;  // a friend of both, watching their states
    ASSERT_TRUE(c.login(server_.gamePort(), 3));
    const int32_t room = openRoom();
    // Both are "in a fight" for their friends.
    for (int32_t uid : {1, 2}) {
        bool seen = false;
        for (int k = 0; k < 4 && !seen; ++k) {
            const auto change = c.waitFor("<#F_ONLINE#>");
            ASSERT_TRUE(change);
            seen = change->i(0) == 1 && change->i(1) == uid && change->i(2) == 2;
        }
        EXPECT_TRUE(seen) << uid;
    }
    startFight();
    a_.send("<#ADD_POINT#>");
    EXPECT_EQ(b_.waitFor("<#NOW_COUNT#>")->raw, encodeText("<#NOW_COUNT#>") + encodeInt(1) +
                                                    encodeInt(1) + encodeInt(2) + encodeInt(0));
    a_.waitFor("<#NOW_COUNT#>");
    clear(b_, 3);
    clear(a_, 33);
    a_.send("<#ADD_POINT#>");  // the 35th pair
    const auto last = b_.waitFor("<#NOW_COUNT#>");
    ASSERT_TRUE(last);
    EXPECT_EQ(last->i(1), 35);
    EXPECT_EQ(last->i(3), 3);
    const auto won = a_.waitFor("<#BATTLE_RESULT#>");
    const auto lost = b_.waitFor("<#BATTLE_RESULT#>");
    ASSERT_TRUE(won && lost);
    // win, level 1, 40 of 100, Nubi 100 + 30, gained 40 and 30
    EXPECT_EQ(won->raw, encodeText("<#BATTLE_RESULT#>") + encodeInt(1) + encodeInt(1) +
                            encodeInt(40) + encodeInt(100) + encodeInt(130) + encodeInt(40) +
                            encodeInt(30));
    EXPECT_EQ(lost->raw, encodeText("<#BATTLE_RESULT#>") + encodeInt(0) + encodeInt(1) +
                             encodeInt(15) + encodeInt(100) + encodeInt(110) + encodeInt(15) +
                             encodeInt(10));
    // Clears after the end count for nothing.
    a_.send("<#ADD_POINT#>");
    EXPECT_TRUE(b_.quietFor(50ms));
    EXPECT_EQ(server_.logLines("fight room " + std::to_string(room) + " over (cleared)").size(),
              1u);
}

TEST_F(FriendFight, RematchOpensANewRoomForBoth) {
    const int32_t room = openRoom();
    startFight();
    a_.send("<#QUIT_GAME#>");
    ASSERT_TRUE(b_.waitFor("<#BATTLE_RESULT#>"));
    // The quit closed the room: a rematch now finds the friend gone.
    b_.send("<#FIGHT_IN_GAME#>", {1});
    EXPECT_EQ(b_.waitFor("<#QUIT_TO_MENU#>")->i(0), 1);

    const int32_t second = openRoom();
    EXPECT_NE(second, room);
    startFight();
    clear(b_, 35);
    ASSERT_TRUE(a_.waitFor("<#BATTLE_RESULT#>"));
    ASSERT_TRUE(b_.waitFor("<#BATTLE_RESULT#>"));
    // Agreeing before anyone asked does nothing.
    a_.send("<#FIGHT_AGREE_INGAME#>", {2});
    EXPECT_TRUE(b_.quietFor(30ms));
    a_.send("<#FIGHT_IN_GAME#>", {2});
    const auto ask = b_.waitFor("<#FIGHT_APPLY_INGAME#>");
    ASSERT_TRUE(ask);
    EXPECT_EQ(ask->i(0), 1);
    EXPECT_EQ(ask->raw, encodeText("<#FIGHT_APPLY_INGAME#>") + encodeInt(1) +
                            encodeText(ask->t(0)) + encodeText(ask->t(1)) + encodeInt(ask->i(1)));
    b_.send("<#FIGHT_AGREE_INGAME#>", {1});
    const auto againA = a_.waitFor("<#FIGHT_BEGIN_INGAME#>");
    const auto againB = b_.waitFor("<#FIGHT_BEGIN_INGAME#>");
    ASSERT_TRUE(againA && againB);
    EXPECT_EQ(againA->i(1), againB->i(1));
    EXPECT_NE(againA->i(1), second);
    EXPECT_EQ(againA->i(2), 2);
    EXPECT_EQ(againB->i(2), 1);
    // The new room starts from zero.
    startFight();
    a_.send("<#ADD_POINT#>");
    const auto count = b_.waitFor("<#NOW_COUNT#>");
    ASSERT_TRUE(count);
    EXPECT_EQ(count->i(1), 1);
    EXPECT_EQ(count->i(3), 0);
}

TEST_F(FriendFight, QuitMidMatchAndLeavingTheResult) {
    openRoom();
    startFight();
    clear(a_, 10);
    b_.send("<#QUIT_GAME#>");
    // The stayer hears of the quit, then both get the verdict: the stayer won.
    const auto over = a_.next();
    ASSERT_TRUE(over);
    EXPECT_EQ(over->raw, encodeText("<#GAME_OVER2#>"));
    const auto stayer = a_.waitFor("<#BATTLE_RESULT#>");
    const auto quitter = b_.waitFor("<#BATTLE_RESULT#>");
    ASSERT_TRUE(stayer && quitter);
    EXPECT_EQ(stayer->i(0), 1);
    EXPECT_EQ(quitter->i(0), 0);

    // A finished fight; leaving the result screen tells the friend.
    openRoom();
    startFight();
    clear(b_, 35);
    ASSERT_TRUE(a_.waitFor("<#BATTLE_RESULT#>"));
    ASSERT_TRUE(b_.waitFor("<#BATTLE_RESULT#>"));
    b_.send("<#QUIT_TO_MENU#>", {1});
    EXPECT_EQ(a_.waitFor("<#QUIT_TO_MENU#>")->raw, encodeText("<#QUIT_TO_MENU#>") + encodeInt(2));
    a_.send("<#FIGHT_IN_GAME#>", {2});
    EXPECT_EQ(a_.waitFor("<#QUIT_TO_MENU#>")->i(0), 2);
    EXPECT_TRUE(b_.quietFor(30ms)) << "the leaver still got a rematch request";
}

TEST_F(FriendFight, RejoinWhileTheFightGoesOn) {
    const int32_t room = openRoom();
    startFight();
    clear(a_, 4);
    clear(b_, 2);
    b_.disconnect();
    a_.send("<#ADD_POINT#>");  // counted while b is away
    ASSERT_TRUE(a_.waitFor("<#NOW_COUNT#>"));
    ASSERT_TRUE(b_.login(server_.gamePort(), 2));
    b_.send("<#RECONNECT_PK#>", {2, room});
    EXPECT_EQ(b_.waitFor("<#RECONNECT_PK#>")->raw, encodeText("<#RECONNECT_PK#>") + encodeInt(2));
    // The counts it missed come right after.
    const auto counts = b_.waitFor("<#NOW_COUNT#>");
    ASSERT_TRUE(counts);
    EXPECT_EQ(counts->i(1), 5);
    EXPECT_EQ(counts->i(3), 2);
    b_.send("<#RETURN_GAME#>", {room});
    EXPECT_EQ(b_.waitFor("<#NOW_COUNT#>")->i(1), 5);
    // A scene made afresh for the rejoin (a reloaded page) waits for the
    // start the old connection was given: its ready brings it.
    b_.send("<#READY_TO_FINISH#>");
    EXPECT_TRUE(b_.waitFor("<#GAME_START#>"));
    // A connection speaks only for its own uid.
    b_.send("<#RECONNECT_PK#>", {1, room});
    EXPECT_EQ(b_.waitFor("<#RECONNECT_PK#>")->i(0), 0);
    // The fight goes on after the rejoin.
    clear(b_, 33);
    EXPECT_EQ(b_.waitFor("<#BATTLE_RESULT#>")->i(0), 1);
}

TEST_F(FriendFight, RejoinAfterTheEndOrAfterTheFriendLeft) {
    int32_t room = openRoom();
    startFight();
    b_.disconnect();
    for (int k = 0; k < 35; ++k) {
        a_.send("<#ADD_POINT#>");
    }
    ASSERT_TRUE(a_.waitFor("<#BATTLE_RESULT#>"));
    ASSERT_TRUE(b_.login(server_.gamePort(), 2));
    // Over while b was away; its result was saved all the same (code 0).
    b_.send("<#RECONNECT_PK#>", {2, room});
    EXPECT_EQ(b_.waitFor("<#RECONNECT_PK#>")->i(0), 0);
    // b's client shows the alert and goes to the lobby, which asks for the
    // profile: the loss was saved while b was away.
    b_.send("<#GET_USER_INFO#>");
    EXPECT_EQ(b_.waitFor("<#GET_USER_INFO#>")->i(3), 110);

    // Over, and the friend has left the result: code 1.
    room = openRoom();
    startFight();
    clear(a_, 35);
    ASSERT_TRUE(b_.waitFor("<#BATTLE_RESULT#>"));
    b_.disconnect();
    a_.send("<#QUIT_TO_MENU#>", {2});
    ASSERT_TRUE(b_.login(server_.gamePort(), 2));
    b_.send("<#RECONNECT_PK#>", {2, room});
    EXPECT_EQ(b_.waitFor("<#RECONNECT_PK#>")->i(0), 1);
    // No such room at all: code 0.
    b_.send("<#RECONNECT_PK#>", {2, 424242});
    EXPECT_EQ(b_.waitFor("<#RECONNECT_PK#>")->i(0), 0);
}

TEST_F(FriendFight, BackInTheLobbyLeavesTheRoom) {
    openRoom();
    startFight();
    // The lobby asks for the profile: b left the fight without saying so.
    b_.send("<#GET_USER_INFO#>");
    EXPECT_TRUE(a_.waitFor("<#GAME_OVER2#>"));
    EXPECT_EQ(a_.waitFor("<#BATTLE_RESULT#>")->i(0), 1);
    // Both can fight again at once.
    openRoom();
}

class FriendFightTimeOut : public FriendFight {
  protected:
    FriendFightTimeOut() : FriendFight(0.2) {}
};

TEST_F(FriendFightTimeOut, RoomWithoutProgressTimesOut) {
    const int32_t room = openRoom();
    startFight();
    // Clears keep the room alive past its time-out ...
    for (int k = 0; k < 6; ++k) {
        clear(a_, 1);
        std::this_thread::sleep_for(60ms);
    }
    // ... silence ends it for both.
    const auto outA = a_.waitFor("<#ROOM_TIME_OUT#>", 1000ms);
    const auto outB = b_.waitFor("<#ROOM_TIME_OUT#>", 1000ms);
    ASSERT_TRUE(outA && outB);
    EXPECT_EQ(outA->raw, encodeText("<#ROOM_TIME_OUT#>") + encodeInt(room));
    b_.send("<#RECONNECT_PK#>", {2, room});
    EXPECT_EQ(b_.waitFor("<#RECONNECT_PK#>")->i(0), 0);
    // They are free again: a new invitation goes through.
    openRoom();
}

class FriendFightOnFile : public FriendFight {
  protected:
    FriendFightOnFile() : FriendFight(60.0, true) {}
};

TEST_F(FriendFightOnFile, AgreementTheDatabaseRefusesIsAnsweredWithARefusal) {
    // Another writer holds the database, as a full disk would refuse: the
    // room cannot be numbered.
    sqlite3* db = nullptr;
    ASSERT_EQ(sqlite3_open((dir_.path() + "/mivo.db").c_str(), &db), SQLITE_OK);
    ASSERT_EQ(sqlite3_exec(db, "BEGIN IMMEDIATE", nullptr, nullptr, nullptr), SQLITE_OK);
    a_.send("<#FIGHT#>", {2});
    ASSERT_TRUE(b_.waitFor("<#FIGHT_APPLY#>"));
    ASSERT_TRUE(a_.waitFor("<#FIGHT_APPLY_WAIT#>"));
    const auto asked = std::chrono::steady_clock::now();
    b_.send("<#FIGHT_AGREE#>", {1});
    // The inviter's waiting alert gets its answer once the database gives up.
    const auto refused = a_.waitFor("<#FIGHT_UN_AGREE#>", 10000ms);
    ASSERT_TRUE(refused);
    EXPECT_EQ(refused->i(0), 2);
    std::printf("agreement with the database refusing: inviter answered after %.1f s\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - asked).count());
    EXPECT_FALSE(a_.waitFor("<#FIGHT_BEGIN#>", 50ms));
    sqlite3_exec(db, "ROLLBACK", nullptr, nullptr, nullptr);
    sqlite3_close(db);
    // With the database back, the next invitation opens a room.
    openRoom();
}

}  // namespace
}  // namespace mivo::servertest
