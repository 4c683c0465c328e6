// What every incoming message does to the player data and what it posts.

#include "NetFixture.h"
#include "data/QYDataAccess.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/core/TextObject.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetControl.h"

namespace nettest {
namespace {

class Incoming : public NetFixture {
  protected:
    void SetUp() override {
        NetFixture::SetUp();
        connect(7);
    }
    /// Sends `bytes`, then a fence; true when all of it was dispatched.
    bool deliver(const std::string& bytes) {
        peer.send(bytes);
        return fence();
    }
    // Returns the newest record with this name, searching from the back, or null when none was
    // posted. The pointer leads into lastPosted_, which the next call overwrites, so finish with
    // one result before asking for another.
    const Posted* last(const std::string& name) {
        lastPosted_ = recorder->all();
        for (auto it = lastPosted_.rbegin(); it != lastPosted_.rend(); ++it) {
            if (it->name == name) {
                return &*it;
            }
        }
        return nullptr;
    }
    // Sends a friend list of one entry: the count 1, then uid, name, head URL, level and online
    // state. It returns void because ASSERT_TRUE can only be used in a function without a return
    // value.
    void addFriend(int uid, int state) {
        peer.send(T("<#U_FRIENDS#>") + I(1) + I(uid) + T("f") + T("h") + I(1) + I(state));
        ASSERT_TRUE(fence());
    }

  private:
    // A member rather than a local of last(), so that the returned record and the object it holds
    // outlive the call.
    std::vector<Posted> lastPosted_;
};

// The fields are read in the order name, head URL, level, current experience, total experience,
// balance. The balance is kept in two places, the profile and nubiCount, and both must show 77.
TEST_F(Incoming, UserInfoFillsTheProfileAndNubiAndPosts) {
    ASSERT_TRUE(deliver(T("<#GET_USER_INFO#>") + T("小明") + T("http://h/1.png") + I(4) + I(30) +
                        I(200) + I(77)));
    EXPECT_EQ(QYUserData::userInfo->getName(), "小明");
    EXPECT_EQ(QYUserData::userInfo->getHeadUrl(), "http://h/1.png");
    EXPECT_EQ(QYUserData::userInfo->getLevel(), 4);
    EXPECT_EQ(QYUserData::userInfo->getCurrentExp(), 30);
    EXPECT_EQ(QYUserData::userInfo->getSumExp(), 200);
    EXPECT_EQ(QYUserData::userInfo->getNubiCount(), 77);
    EXPECT_EQ(QYUserData::nubiCount.load(), 77);
    EXPECT_EQ(recorder->count("RAV_RefreshUserInfo"), 1);
    EXPECT_TRUE(logs.contains("获取用户信息"));
    EXPECT_TRUE(logs.contains("名称 =小明"));
    EXPECT_TRUE(logs.contains("头像地址  http://h/1.png"));
}

TEST_F(Incoming, RefreshInfoAndRefreshBean) {
    // The short form of the profile: no name or URL, only four numbers, with the level first and
    // the balance last.
    ASSERT_TRUE(deliver(T("<#REFRESH_INFO#>") + I(5) + I(1) + I(300) + I(90)));
    EXPECT_EQ(QYUserData::userInfo->getLevel(), 5);
    EXPECT_EQ(QYUserData::userInfo->getSumExp(), 300);
    EXPECT_EQ(QYUserData::nubiCount.load(), 90);
    EXPECT_EQ(recorder->count("RAV_RefreshUserInfo"), 1);
    EXPECT_TRUE(logs.contains("更新用户信息"));

    // A balance on its own must also reach both places that hold it, but it is announced by a
    // notification of its own instead of the profile's.
    ASSERT_TRUE(deliver(T("<#REFRESH_BEAN#>") + I(12)));
    EXPECT_EQ(QYUserData::nubiCount.load(), 12);
    EXPECT_EQ(QYUserData::userInfo->getNubiCount(), 12);
    EXPECT_EQ(recorder->count("RAV_RefreshUserNubiCount"), 1);
}

TEST_F(Incoming, ABalanceRightAfterTheShareAnswerPostsTheGrantedNubi) {
    struct Case {
        const char* what;
        std::string bytes;  // after a balance of 100
        int granted;        // 0: no grant posted
    };
    // Only the first row has a higher balance directly behind the share answer: 120 after 100
    // makes a grant of 20. In the others no balance follows at once, another message comes in
    // between, there was no share answer, or the balance falls.
    const Case cases[] = {
        {"granted", T("<#ADD_LIGHT_BEAN#>") + T("<#REFRESH_BEAN#>") + I(120), 20},
        {"nothing granted: no balance follows", T("<#ADD_LIGHT_BEAN#>"), 0},
        {"a later balance is not the grant",
         T("<#ADD_LIGHT_BEAN#>") + T("<#QUERY_ONLINE#>") + I(3) + T("<#REFRESH_BEAN#>") + I(150),
         0},
        {"a balance without a share", T("<#REFRESH_BEAN#>") + I(180), 0},
        {"a lower balance after the answer",
         T("<#ADD_LIGHT_BEAN#>") + T("<#REFRESH_BEAN#>") + I(50), 0},
    };
    for (const Case& c : cases) {
        // Each row ends at a balance of 500, so the starting point of 100 has to be set again.
        ASSERT_TRUE(deliver(T("<#REFRESH_BEAN#>") + I(100))) << c.what;
        // The recorder keeps the posts of earlier rows, so only the difference from here on
        // belongs to this row.
        const int before = recorder->count("RAV_ShareNubiGranted");
        ASSERT_TRUE(deliver(c.bytes)) << c.what;
        // Whatever follows next is no grant either.
        ASSERT_TRUE(deliver(T("<#REFRESH_BEAN#>") + I(500))) << c.what;
        // The final balance of 500 is far above any earlier one, so an answer still waiting for
        // its balance would show up here as an extra post.
        EXPECT_EQ(recorder->count("RAV_ShareNubiGranted") - before, c.granted > 0 ? 1 : 0)
            << c.what;
        if (c.granted > 0) {
            // The text is the rise and not the new balance: 120 - 100 gives "20".
            EXPECT_EQ(last("RAV_ShareNubiGranted")->text, std::to_string(c.granted)) << c.what;
        }
    }
}

// The message carries uid, name, head URL, level, the concern flag, the difficulty and then seven
// values for the simulated player.
TEST_F(Incoming, RandomPlayerFillsTheOpponentAndTheSimulatedPlayer) {
    // The message has no experience field. A value set beforehand shows that the existing opponent
    // object is filled in field by field and not reset first.
    QYPlayerData::opponentInfo->setCurrentEXP(11);
    ASSERT_TRUE(deliver(T("<#GET_RANDOM_PLAYER#>") + I(99) + T("对手") + T("nopic") + I(8) + I(5) +
                        I(9) + I(1) + I(2) + I(3) + I(4) + I(5) + I(6) + I(7)));
    QYUserInfoModel* o = QYPlayerData::opponentInfo;
    EXPECT_EQ(o->getUid(), 99);
    EXPECT_EQ(o->getName(), "对手");
    EXPECT_EQ(o->getHeadUrl(), "nopic");
    EXPECT_EQ(o->getLevel(), 8);
    EXPECT_TRUE(o->isConcern());        // 5 is true
    EXPECT_EQ(o->getCurrentExp(), 11);  // left as it was
    EXPECT_EQ(QYPlayerData::difficultyLevel.load(), 9);
    // The seven values were sent as 1 to 7, so index i must hold i + 1; a shifted or swapped read
    // would show.
    for (int i = 0; i < 7; ++i) {
        EXPECT_EQ(QYPlayerData::systemAIDifficulty[static_cast<std::size_t>(i)].load(), i + 1);
    }
    EXPECT_EQ(recorder->count("RAV_GetRandomMatchUserInfo"), 1);
    for (const char* line : {"获取自动匹配的用户信息", "获取到的游戏难度 9", "名称 =对手",
                             "头像地址  nopic", "返回匹配信息"}) {
        EXPECT_TRUE(logs.contains(line)) << line;
    }
}

TEST_F(Incoming, NiangCardSetsExactlyTheListedCards) {
    // Card 1 is not in the list below, so its flag must be cleared: the message replaces the
    // collection and does not add to it.
    QYUserData::niangCard[0] = true;
    // The first 3 is the count, followed by the card numbers 3, 10 and 11.
    ASSERT_TRUE(deliver(T("<#NIANG_CARD#>") + I(3) + I(3) + I(10) + I(11)));
    for (int k = 0; k < 10; ++k) {
        // Card numbers start at 1 and indexes at 0, so cards 3 and 10 set indexes 2 and 9. Card 11
        // has no place among the ten and is skipped.
        EXPECT_EQ(QYUserData::niangCard[static_cast<std::size_t>(k)].load(), k == 2 || k == 9) << k;
    }
    EXPECT_EQ(recorder->count("RAV_RefreshUserNiangCard"), 1);
    EXPECT_TRUE(logs.contains("刷新娘卡"));
    EXPECT_TRUE(logs.contains("刷新娘卡  信息接收完毕"));
}

TEST_F(Incoming, ResultsPostARecordAndUpdateTheProfile) {
    struct Case {
        const char* tag;
        const char* notification;
    };
    // Both tags share one field layout and differ in the notification they post, so a change to
    // the reading of one must hold for the other.
    for (Case c : {Case{"<#RESULT#>", "RAV_GetStandAloneGameResult"},
                   Case{"<#BATTLE_RESULT#>", "RAV_GetFriendFightGameResult"}}) {
        // The leading 3 stands for a win because it is not zero; the log line checked below shows
        // it as 1. Then come level 6 and current experience 40, and the last three numbers are the
        // balance 61 and the gains of 25 and 10.
        ASSERT_TRUE(deliver(T(c.tag) + I(3) + I(6) + I(40) + I(500) + I(61) + I(25) + I(10)));
        const Posted* p = last(c.notification);
        ASSERT_NE(p, nullptr) << c.tag;
        // The record travels as the notification's object, so the cast also checks that its type
        // is the one a receiver would expect.
        auto* result = dynamic_cast<QYGameResultInfoModel*>(p->object.get());
        ASSERT_NE(result, nullptr);
        EXPECT_TRUE(result->getIsWin());
        EXPECT_EQ(result->getGainedExp(), 25);
        EXPECT_EQ(result->getGainedNubi(), 10);
        EXPECT_EQ(QYUserData::userInfo->getLevel(), 6);
        EXPECT_EQ(QYUserData::userInfo->getCurrentExp(), 40);
        EXPECT_EQ(QYUserData::nubiCount.load(), 61);
        EXPECT_TRUE(logs.contains("返回游戏结果  1  25  10")) << c.tag;
        // Both rounds expect the same log line; without clearing, the second would pass on the
        // first one's.
        logs.clear();
    }
}

TEST_F(Incoming, ExtractCardPostsADrawRecord) {
    // The three numbers are whether a card was drawn, the card's number and the gather number.
    ASSERT_TRUE(deliver(T("<#EXTRACT_CARD#>") + I(1) + I(3) + I(0)));
    const Posted* p = last("RAV_GetDrawNiangCardResult");
    ASSERT_NE(p, nullptr);
    auto* draw = dynamic_cast<QYDrawCardResultInfoModel*>(p->object.get());
    ASSERT_NE(draw, nullptr);
    EXPECT_TRUE(draw->getIsGetCard());
    EXPECT_EQ(draw->getCardNumber(), 3);
    EXPECT_EQ(draw->getGatherNumber(), 0);
    EXPECT_TRUE(logs.contains("抽卡回调"));
    EXPECT_TRUE(logs.contains("bnsocket抽卡详情   1  3  0 "));
}

// The collection's update comes right behind the draw's answer; a copy is
// told from the collection before it.
TEST_F(Incoming, ADrawnCardAlreadyOwnedIsMarkedAsACopy) {
    struct Row {
        const char* what;
        int got;
        int card;
        bool ownedBefore;
        bool copy;
    };
    // The rows "new card" and "copy" send identical bytes and differ only in what was owned
    // before. The numbers 0 and 11 lie outside the cards 1 to 10 and must give false.
    const Row rows[] = {
        {"new card", 1, 4, false, false},
        {"copy", 1, 4, true, true},
        {"no card", 0, 0, false, false},
        {"card out of range", 1, 11, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.what);
        // The collection is static and the previous row's update has marked card 4 as owned, so
        // each row starts from an empty one.
        for (auto& owned : QYUserData::niangCard) {
            owned = false;
        }
        QYUserData::niangCard[3] = row.ownedBefore;
        // The update names card 4 in each row. If ownership were looked up only after it was
        // applied, the "new card" row would be reported as a copy.
        ASSERT_TRUE(deliver(T("<#EXTRACT_CARD#>") + I(row.got) + I(row.card) + I(0) +
                            T("<#NIANG_CARD#>") + I(1) + I(4)));
        const Posted* p = last("RAV_GetDrawNiangCardResult");
        ASSERT_NE(p, nullptr);
        auto* draw = dynamic_cast<QYDrawCardResultInfoModel*>(p->object.get());
        ASSERT_NE(draw, nullptr);
        EXPECT_EQ(draw->getWasOwned(), row.copy);
        EXPECT_TRUE(QYUserData::niangCard[3].load()) << "the collection update still applies";
    }
}

TEST_F(Incoming, CardCopiesSetEveryCardsCountAndPost) {
    QYUserData::cardCopies[0] = 5;  // not in the answer: none any more
    // After the count of 3 come pairs of card number and copies: card 4 has 2, card 10 has 1 and
    // card 11 has 9. Card 4 lands at index 3, as numbers start at 1.
    ASSERT_TRUE(deliver(T("<#CARD_COPIES#>") + I(3) + I(4) + I(2) + I(10) + I(1) + I(11) + I(9)));
    ASSERT_NE(last("RAV_RefreshCardCopies"), nullptr);
    EXPECT_EQ(QYUserData::cardCopies[0].load(), 0);
    EXPECT_EQ(QYUserData::cardCopies[3].load(), 2);
    EXPECT_EQ(QYUserData::cardCopies[9].load(), 1);  // card 11 is no card
}

TEST_F(Incoming, QueryOnlineSetsTheCount) {
    ASSERT_TRUE(deliver(T("<#QUERY_ONLINE#>") + I(321)));
    EXPECT_TRUE(logs.contains("在线人数获取完毕"));
}

TEST_F(Incoming, FriendsAreInsertedOrReplacedAndOthersStay) {
    addFriend(1, 0);
    // Holding a reference keeps the old object alive, so it can be compared with its replacement
    // after the list has let go of it.
    engine::RefPtr<QYGameFriendInfoModel> first = QYUserData::findGameFriend(1);
    ASSERT_TRUE(first);
    // Two entries of uid, name, head URL, level and state: friend 1 comes again with level 3 and
    // state 2, friend 2 is new with level 4 and state 1.
    ASSERT_TRUE(deliver(T("<#U_FRIENDS#>") + I(2) + I(1) + T("新") + T("u1") + I(3) + I(2) + I(2) +
                        T("二") + T("u2") + I(4) + I(1)));
    EXPECT_EQ(QYUserData::gameFriends.size(), 2u);
    engine::RefPtr<QYGameFriendInfoModel> replaced = QYUserData::findGameFriend(1);
    // A known uid gets a new object instead of a change to the old one, so whoever still holds the
    // old one keeps the old values.
    EXPECT_NE(replaced.get(), first.get());
    EXPECT_EQ(first->getReferenceCount(), 1u);  // only this test holds the old one
    EXPECT_EQ(replaced->getName(), "新");
    EXPECT_EQ(replaced->getOnlineState(), 2);
    EXPECT_EQ(QYUserData::findGameFriend(2)->getLevel(), 4);
    EXPECT_TRUE(logs.contains("获取好友信息列表"));
    EXPECT_TRUE(logs.contains("好友数量 = 2"));

    // An empty list changes nothing and still posts.
    int posts = recorder->count("RAV_RefreshGameFriendList");
    ASSERT_TRUE(deliver(T("<#U_FRIENDS#>") + I(0)));
    EXPECT_EQ(QYUserData::gameFriends.size(), 2u);
    EXPECT_EQ(recorder->count("RAV_RefreshGameFriendList"), posts + 1);
}

TEST_F(Incoming, FriendsOnlineStates) {
    addFriend(1, 0);
    // A count of zero must leave the refresh flag alone.
    ASSERT_TRUE(deliver(T("<#F_ONLINE#>") + I(0)));
    EXPECT_FALSE(QYUserData::isRefreshFriendList.load());
    // Unknown uids are read and skipped, and still mark the list for refresh.
    ASSERT_TRUE(deliver(T("<#F_ONLINE#>") + I(1) + I(55) + I(1)));
    EXPECT_TRUE(QYUserData::isRefreshFriendList.load());
    EXPECT_EQ(QYUserData::findGameFriend(1)->getOnlineState(), 0);
    // Pairs of uid and state. The pair of the unknown 55 has to be read in full, or the next pair
    // would be out of step and friend 1 would not get its 9.
    ASSERT_TRUE(deliver(T("<#F_ONLINE#>") + I(2) + I(55) + I(1) + I(1) + I(9)));
    EXPECT_EQ(QYUserData::findGameFriend(1)->getOnlineState(), 9);
}

TEST_F(Incoming, FightApplyPostsTheInvitersProfile) {
    // The fields are uid, name, head URL and level; all four must arrive in the posted profile.
    ASSERT_TRUE(deliver(T("<#FIGHT_APPLY#>") + I(44) + T("邀请者") + T("h44") + I(12)));
    const Posted* p = last("RAV_InviteFightGameWithFriend");
    ASSERT_NE(p, nullptr);
    auto* inviter = dynamic_cast<QYUserInfoModel*>(p->object.get());
    ASSERT_NE(inviter, nullptr);
    EXPECT_EQ(inviter->getUid(), 44);
    EXPECT_EQ(inviter->getName(), "邀请者");
    EXPECT_EQ(inviter->getHeadUrl(), "h44");
    EXPECT_EQ(inviter->getLevel(), 12);
}

// The account protocol's answer to an invitation names its reason; each
// reason has its own notification (an unknown one counts as a refusal), and a
// withdrawn invitation has one too.
TEST_F(Incoming, AnInvitationsAnswerWithAReasonPostsItsOwnNotification) {
    struct Case {
        std::string bytes;
        const char* notification;
        int uid;
    };
    // Reasons 4 and 5 share one notification, while 0 and 6 end up with reason 1's. Each row has
    // its own uid, so a mix-up between rows shows in the text.
    const Case cases[] = {
        {T("<#FIGHT_REFUSED#>") + I(51) + I(1), "RAV_RefuseInviteFlageGame", 51},
        {T("<#FIGHT_REFUSED#>") + I(52) + I(2), "RAV_FightInviteUnreachable", 52},
        {T("<#FIGHT_REFUSED#>") + I(53) + I(3), "RAV_FightInviteUnanswered", 53},
        {T("<#FIGHT_REFUSED#>") + I(54) + I(4), "RAV_FightInviteTooSoon", 54},
        {T("<#FIGHT_REFUSED#>") + I(55) + I(5), "RAV_FightInviteTooSoon", 55},
        {T("<#FIGHT_REFUSED#>") + I(56) + I(6), "RAV_RefuseInviteFlageGame", 56},
        {T("<#FIGHT_REFUSED#>") + I(57) + I(0), "RAV_RefuseInviteFlageGame", 57},
        {T("<#FIGHT_WITHDRAWN#>") + I(58), "RAV_FightInviteWithdrawn", 58},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.uid);
        // Several rows expect the same notification, so the count of 1 below holds only if the
        // earlier posts are gone.
        recorder->clear();
        ASSERT_TRUE(deliver(c.bytes));
        const Posted* p = last(c.notification);
        ASSERT_NE(p, nullptr);
        // The text names the player, not the reason; a receiver can tell the reason only by the
        // notification's name.
        EXPECT_EQ(p->text, std::to_string(c.uid));
        EXPECT_EQ(recorder->count(c.notification), 1);
    }
    EXPECT_TRUE(logs.contains("FIGHT_REFUSED: unknown reason 6, taken for a refusal"));
}

TEST_F(Incoming, NumberNotificationsCarryTheirDecimalText) {
    struct Case {
        std::string bytes;
        const char* notification;
        const char* text;
        const char* log;
    };
    // The two begin messages carry difficulty, room and the opponent's uid, and post only the uid.
    // The invitation to play again sends name, URL and level behind the uid, and these must be
    // read too, or the next message would start in the middle.
    const std::vector<Case> cases = {
        {T("<#FIGHT_UN_AGREE#>") + I(45), "RAV_RefuseInviteFlageGame", "45", "45  拒绝约战"},
        {T("<#FIGHT_BEGIN#>") + I(8) + I(700) + I(46), "RAV_AgreeInviteFlageGame", "46",
         "开始对战  对方id== 46"},
        {T("<#FIGHT_APPLY_INGAME#>") + I(47) + T("n") + T("h") + I(3),
         "RAV_ReceiveFriendFightGameAgainInvitation", "47", "接收到再来一局的对战"},
        {T("<#FIGHT_BEGIN_INGAME#>") + I(10) + I(701) + I(48),
         "RAV_ReceiveFriendFightGameAgainReadyStart", "48", "再来一局  对方id== 48"},
        {T("<#QUIT_TO_MENU#>") + I(-49), "RAV_ReceiveFriendFightOppositeLeave", "-49",
         "接收 游戏结束后  对方离开 = -49"},
        {T("<#ROOM_TIME_OUT#>") + I(702), "RAV_ReceiveFriendFightRoomTimeOut", "702", nullptr},
        {T("<#RECONNECT_PK#>") + I(1), "RAV_ReceiveFriendFightReconnectResult", "1",
         "重连结果 code= 1"},
    };
    for (const Case& c : cases) {
        ASSERT_TRUE(deliver(c.bytes)) << c.notification;
        const Posted* p = last(c.notification);
        ASSERT_NE(p, nullptr) << c.notification;
        EXPECT_EQ(p->text, c.text) << c.notification;
        // The posted object must give the same number as the text, including the negative -49.
        EXPECT_EQ(dynamic_cast<engine::TextObject*>(p->object.get())->intValue(),
                  std::stoi(c.text));
        if (c.log != nullptr) {
            EXPECT_TRUE(logs.contains(c.log)) << c.log;
        }
    }
    EXPECT_TRUE(logs.contains("拒绝约战"));
    // The rows run in order on one connection, so the second begin message, with 10 and 701,
    // replaces the 8 and 700 of the first. The timeout of room 702 does not change the stored
    // room.
    EXPECT_EQ(QYPlayerData::difficultyLevel.load(), 10);
    EXPECT_EQ(QYPlayerData::roomIdOfPK.load(), 701);
}

TEST_F(Incoming, NowCountSidesFollowTheLocalUidAndOtherFightsAreIgnored) {
    struct Case {
        int localUid;
        int friendUid;
        int left;  // -1: the counts stay as they were (1 and 2)
        int right;
    };
    // The message always gives uid 7 a count of 3 and uid 9 a count of 5. Left is the local
    // player's: as uid 7 that is 3 on the left and 5 on the right, as uid 9 the reverse. Both uids
    // must match, so 7 against 8 changes nothing.
    const Case cases[] = {
        {7, 9, 3, 5},
        {9, 7, 5, 3},
        // One of the two is not this fight's: not the friend's count.
        {7, 8, -1, -1},
        {9, 8, -1, -1},
        {8, 9, -1, -1},
        {1, 2, -1, -1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::to_string(c.localUid) + " against " + std::to_string(c.friendUid));
        QYUserData::userInfo->setUid(c.localUid);
        QYPlayerData::opponentInfo->setUid(c.friendUid);
        {
            // The inner block ends this access before the delivery, so it is not held while
            // deliver waits for the dispatch.
            QYDataAccess access;
            QYPlayerData::leftCleanCountOfPKGame = 1;
            QYPlayerData::rightCleanCountOfPKGame = 2;
        }
        // The check at the end also requires the line to be absent when the counts are taken, so
        // lines of earlier rows must go.
        logs.clear();
        ASSERT_TRUE(deliver(T("<#NOW_COUNT#>") + I(7) + I(3) + I(9) + I(5)));
        QYDataAccess access;
        EXPECT_EQ(QYPlayerData::leftCleanCountOfPKGame.load(), c.left < 0 ? 1 : c.left);
        EXPECT_EQ(QYPlayerData::rightCleanCountOfPKGame.load(), c.right < 0 ? 2 : c.right);
        EXPECT_EQ(logs.contains("names not this fight's players"), c.left < 0);
    }
}

TEST_F(Incoming, MessagesWithoutFieldsConsumeNothing) {
    // Any tag that read a field here would swallow the start of the next message, and the fence
    // would not come through in step. <#ADD_LIGHT_BEAN#> has a field as a request but none as an
    // answer.
    ASSERT_TRUE(deliver(T("<#OK#>") + T("<#FIGHT_APPLY_WAIT#>") + T("<#ADD_LIGHT_BEAN#>") +
                        T("<#GAME_START#>") + T("<#GAME_OVER2#>")));
    EXPECT_TRUE(logs.contains("connecting!!!!!"));
    EXPECT_TRUE(logs.contains("添加Nubi"));
    EXPECT_TRUE(QYPlayerData::isReadyOfFriendFightGame.load());
    EXPECT_EQ(recorder->count("RAV_ReceiveFriendLeaveInTheGame"), 1);
}

TEST_F(Incoming, UnknownTagsConsumeNoFieldsAndTagsCompareExactly) {
    // Each of these is read as a tag and ignored; the fence after them still
    // arrives in step.
    ASSERT_TRUE(deliver(T("<#ok#>") + T("<#OK#> ") + T("OK") + T("<#QUERY_ONLINE#") + T("")));
    // The near miss above lacks its closing bracket, so the one post expected here is the fence's.
    EXPECT_EQ(recorder->count("RAV_RefreshOnlineNumber"), 1);
    // Fields sent with an unknown tag are read as the next tag: here the int
    // 4 and "abcd" read as a text of four bytes, so the stream stays in step.
    ASSERT_TRUE(deliver(T("<#NEW_THING#>") + T("abcd")));
    // An unknown tag is no reason to end the connection.
    EXPECT_TRUE(QYNetControl::isConnect());
}

TEST_F(Incoming, EmptyTextFieldIsEmpty) {
    // An old name shows that an empty field overwrites it and is not taken for "no change".
    QYUserData::userInfo->setName("old");
    // The first two zeros are text lengths with no bytes behind them, for the name and the URL;
    // the 1 after them is the level.
    ASSERT_TRUE(deliver(T("<#GET_USER_INFO#>") + I(0) + I(0) + I(1) + I(0) + I(0) + I(0)));
    EXPECT_EQ(QYUserData::userInfo->getName(), "");
    EXPECT_EQ(QYUserData::userInfo->getHeadUrl(), "");
}

}  // namespace
}  // namespace nettest
