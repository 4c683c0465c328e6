// Records and holders of the player data.

#include <gtest/gtest.h>

#include <thread>

#include "data/QYDataAccess.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameConfig.h"
#include "data/QYGameFriendInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/core/AutoreleasePool.h"
#include "engine/core/Log.h"
#include "engine/core/RefPtr.h"

namespace {

// Runs first in this program (one test binary per area), so the holders
// still have the values static initialisation gave them.
TEST(Holders, StartWithTheirInitialValues) {
    // These checks read static state shared by the whole program, so they hold only while no
    // earlier test has written to it.
    EXPECT_EQ(QYUserData::loginUid.load(), 1);
    ASSERT_NE(QYUserData::userInfo, nullptr);
    EXPECT_EQ(QYUserData::userInfo->getLevel(), 1);
    // One reference means the static holder is the profile's sole owner; 2 would mean that
    // something else had retained it too.
    EXPECT_EQ(QYUserData::userInfo->getReferenceCount(), 1u);
    EXPECT_EQ(QYUserData::nubiCount.load(), 0);
    for (auto& card : QYUserData::niangCard) {
        EXPECT_FALSE(card.load());
    }
    EXPECT_TRUE(QYUserData::gameFriends.empty());
    EXPECT_FALSE(QYUserData::isRefreshFriendList.load());

    EXPECT_EQ(QYPlayerData::onLienNumber.load(), 1);
    EXPECT_TRUE(QYPlayerData::isResponseInviterNotification.load());
    EXPECT_EQ(QYPlayerData::difficultyLevel.load(), 6);
    // The values are compared by index, and the first and last are both 85, so the order of the
    // table matters and not just its contents.
    const int ai[7] = {85, 65, 55, 40, 60, 75, 85};
    for (std::size_t i = 0; i < 7; ++i) {
        EXPECT_EQ(QYPlayerData::systemAIDifficulty[i].load(), ai[i]);
    }
    EXPECT_TRUE(QYPlayerData::isFirstStartGameActivity.load());
    ASSERT_NE(QYPlayerData::opponentInfo, nullptr);
    // The two profiles must be separate objects: resetPlayerData() resets opponentInfo, and with a
    // shared record it would wipe the user's own profile as well.
    EXPECT_NE(QYPlayerData::opponentInfo, QYUserData::userInfo);
    EXPECT_EQ(QYPlayerData::roomIdOfPK.load(), 0);
    EXPECT_EQ(QYPlayerData::leftCleanCountOfPKGame.load(), 0);
    EXPECT_EQ(QYPlayerData::rightCleanCountOfPKGame.load(), 0);
    EXPECT_FALSE(QYPlayerData::isReadyOfFriendFightGame.load());
    EXPECT_FALSE(QYPlayerData::isNotifyResetScene.load());
    EXPECT_EQ(QYGameConfig::designType.load(), 1);
}

// Records from create() belong to the autorelease pool, so these raw pointers are good only until
// the drain at the end; every read has to come before it. A fresh level is 1, while the other
// numbers start at 0.
TEST(Records, FreshRecordsHaveTheirDefaults) {
    QYUserInfoModel* user = QYUserInfoModel::create();
    EXPECT_EQ(user->getUid(), 0);
    EXPECT_EQ(user->getName(), "");
    EXPECT_EQ(user->getHeadUrl(), "");
    EXPECT_EQ(user->getLevel(), 1);
    EXPECT_EQ(user->getCurrentExp(), 0);
    EXPECT_EQ(user->getSumExp(), 0);
    EXPECT_EQ(user->getNubiCount(), 0);
    EXPECT_FALSE(user->isConcern());
    EXPECT_EQ(QYGameFriendInfoModel::create()->getOnlineState(), 0);
    QYGameResultInfoModel* result = QYGameResultInfoModel::create();
    EXPECT_FALSE(result->getIsWin());
    EXPECT_EQ(result->getGainedExp() + result->getGainedNubi(), 0);
    QYDrawCardResultInfoModel* draw = QYDrawCardResultInfoModel::create();
    EXPECT_FALSE(draw->getIsGetCard());
    EXPECT_EQ(draw->getCardNumber() + draw->getGatherNumber(), 0);
    // Releases the records made above, so that none is still pending when the next test counts
    // references.
    engine::AutoreleasePool::instance().drain();
}

// Follows the count through a frame: create() leaves one reference that the pool will release, the
// RefPtr adds its own and makes 2, and the drain takes the pool's away and leaves 1. Without the
// holder the drain would free the record and the read after it would use a dead pointer.
TEST(Records, CreateDefersTheReleaseToTheEndOfTheFrame) {
    QYUserInfoModel* kept = QYUserInfoModel::create();
    engine::RefPtr<QYUserInfoModel> holder(kept);
    EXPECT_EQ(kept->getReferenceCount(), 2u);
    engine::AutoreleasePool::instance().drain();
    EXPECT_EQ(kept->getReferenceCount(), 1u);  // the holder's alone
    // createShared() bypasses the pool: the returned RefPtr has the single reference at once, so
    // the count is 1 with no drain in between.
    engine::RefPtr<QYGameFriendInfoModel> shared = QYGameFriendInfoModel::createShared();
    EXPECT_EQ(shared->getReferenceCount(), 1u);
    EXPECT_FALSE(engine::AutoreleasePool::instance().contains(shared.get()));
}

// Each source value differs from a fresh record's default (uid 5 against 0, level 7 against 1), so
// a field that the copy missed would show up as its default.
TEST(Records, SetupInfoWithModelCopiesAllButConcern) {
    engine::RefPtr<QYUserInfoModel> source = QYUserInfoModel::createShared();
    source->setUid(5);
    source->setName("甲");
    source->setHeadUrl("h");
    source->setLevel(7);
    source->setCurrentEXP(30);
    source->setSumExp(90);
    source->setNubi(12);
    source->setConcern(true);
    engine::RefPtr<QYUserInfoModel> copy = QYUserInfoModel::createShared();
    copy->setupInfoWithModel(source.get());
    EXPECT_EQ(copy->getUid(), 5);
    EXPECT_EQ(copy->getName(), "甲");
    EXPECT_EQ(copy->getHeadUrl(), "h");
    EXPECT_EQ(copy->getLevel(), 7);
    EXPECT_EQ(copy->getCurrentExp(), 30);
    EXPECT_EQ(copy->getSumExp(), 90);
    EXPECT_EQ(copy->getNubiCount(), 12);
    // The source was set to true, so false here is the copy's own default and shows that the flag
    // was left alone.
    EXPECT_FALSE(copy->isConcern());
    copy->setupInfoWithModel(nullptr);  // ignored
    EXPECT_EQ(copy->getUid(), 5);
}

// Every field is first moved off its default, otherwise a reset that did nothing would pass. Level
// goes back to 1, not to 0 like the other numbers.
TEST(Records, ResetModelRestoresEveryField) {
    engine::RefPtr<QYUserInfoModel> m = QYUserInfoModel::createShared();
    m->setUid(3);
    m->setName("n");
    m->setHeadUrl("h");
    m->setLevel(9);
    m->setCurrentEXP(4);
    m->setSumExp(5);
    m->setNubi(6);
    m->setConcern(true);
    m->resetModel();
    EXPECT_EQ(m->getUid(), 0);
    EXPECT_EQ(m->getName(), "");
    EXPECT_EQ(m->getHeadUrl(), "");
    EXPECT_EQ(m->getLevel(), 1);
    EXPECT_EQ(m->getCurrentExp() + m->getSumExp() + m->getNubiCount(), 0);
    EXPECT_FALSE(m->isConcern());
}

TEST(Records, PrintDescriptionWritesOneLine) {
    // The capture has to exist before the first print, since the expected list holds both lines.
    engine::LogCapture logs;
    engine::RefPtr<QYGameResultInfoModel> r = QYGameResultInfoModel::createShared();
    r->setIsWin(true);
    r->setGainedExp(25);
    r->setGainedNubi(10);
    r->printDescription();
    // Only the outcome word depends on this flag. The second line still shows 25 and 10, so a lost
    // game prints its gains in the same way.
    r->setIsWin(false);
    r->printDescription();
    EXPECT_EQ(logs.lines(),
              (std::vector<std::string>{"游戏结果：胜利, 获得的经验：25, 获得的Nubi：10",
                                        "游戏结果：失败, 获得的经验：25, 获得的Nubi：10"}));
}

// Reference counts show who owns a friend: 1 is the local RefPtr alone, 2 is the RefPtr and the
// map. Both records carry uid 4, so the second insert meets an occupied key and must give back the
// reference to the record it displaces.
TEST(UserData, FriendsAreReplacedByUidAndReleased) {
    engine::RefPtr<QYGameFriendInfoModel> first = QYGameFriendInfoModel::createShared();
    first->setUid(4);
    QYUserData::insertGameFriend(first.get());
    EXPECT_EQ(first->getReferenceCount(), 2u);  // the map retains it
    engine::RefPtr<QYGameFriendInfoModel> second = QYGameFriendInfoModel::createShared();
    second->setUid(4);
    QYUserData::insertGameFriend(second.get());
    EXPECT_EQ(first->getReferenceCount(), 1u);  // replaced and released
    EXPECT_EQ(QYUserData::findGameFriend(4).get(), second.get());
    EXPECT_EQ(QYUserData::copyGameFriends().size(), 1u);
    // Emptying the friends has to drop the map's reference too, which takes the count of the
    // second record from 2 back to 1.
    QYUserData::resetUserData();
    EXPECT_EQ(second->getReferenceCount(), 1u);
    EXPECT_FALSE(QYUserData::findGameFriend(4));
}

TEST(UserData, ResetUserDataLeavesTheProfile) {
    QYUserData::loginUid = 9;
    // setupNubi() writes 70 to two places, the holder's own counter and the profile. The reset
    // clears only the counter, which is why the checks below expect 0 in one and 70 in the other.
    QYUserData::setupNubi(70);
    QYUserData::niangCard[3] = true;
    QYUserData::isRefreshFriendList = true;
    QYUserData::userInfo->setName("keep");
    QYUserData::resetUserData();
    EXPECT_EQ(QYUserData::loginUid.load(), 1);
    EXPECT_EQ(QYUserData::nubiCount.load(), 0);
    EXPECT_FALSE(QYUserData::niangCard[3].load());
    EXPECT_FALSE(QYUserData::isRefreshFriendList.load());
    EXPECT_EQ(QYUserData::userInfo->getName(), "keep");
    EXPECT_EQ(QYUserData::userInfo->getNubiCount(), 70);
    // The profile is static and resetUserData() does not touch it, so the name and the 70 would
    // carry over into later tests without this.
    QYUserData::userInfo->resetModel();
}

TEST(PlayerData, ResetPlayerDataKeepsTheLongLivedMembers) {
    // The first four members must survive the reset. Each gets a value other than its initial one
    // (40 against 1, 11 against 85), so a reset that reached them would be noticed. They keep
    // these values for the rest of the program.
    QYPlayerData::onLienNumber = 40;
    QYPlayerData::systemAIDifficulty[0] = 11;
    QYPlayerData::isFirstStartGameActivity = false;
    QYPlayerData::isNotifyResetScene = true;
    // From here on the members belong to a single game or room and must return to their initial
    // values, for example difficulty from 9 to 6.
    QYPlayerData::difficultyLevel = 9;
    QYPlayerData::roomIdOfPK = 3;
    QYPlayerData::leftCleanCountOfPKGame = 4;
    QYPlayerData::rightCleanCountOfPKGame = 5;
    QYPlayerData::isResponseInviterNotification = false;
    QYPlayerData::isReadyOfFriendFightGame = true;
    QYPlayerData::opponentInfo->setName("对手");
    QYPlayerData::opponentInfo->setLevel(8);
    QYPlayerData::resetPlayerData();
    EXPECT_EQ(QYPlayerData::onLienNumber.load(), 40);
    EXPECT_EQ(QYPlayerData::systemAIDifficulty[0].load(), 11);
    EXPECT_FALSE(QYPlayerData::isFirstStartGameActivity.load());
    EXPECT_TRUE(QYPlayerData::isNotifyResetScene.load());
    EXPECT_EQ(QYPlayerData::difficultyLevel.load(), 6);
    EXPECT_EQ(QYPlayerData::roomIdOfPK.load(), 0);
    EXPECT_EQ(QYPlayerData::leftCleanCountOfPKGame.load(), 0);
    EXPECT_EQ(QYPlayerData::rightCleanCountOfPKGame.load(), 0);
    EXPECT_TRUE(QYPlayerData::isResponseInviterNotification.load());
    EXPECT_FALSE(QYPlayerData::isReadyOfFriendFightGame.load());
    EXPECT_EQ(QYPlayerData::opponentInfo->getName(), "");
    EXPECT_EQ(QYPlayerData::opponentInfo->getLevel(), 1);
}

// A scope makes a group of writes atomic for a reader holding a scope too.
TEST(DataAccess, AGroupOfWritesIsSeenWholeOrNotAtAll) {
    std::atomic<bool> done{false};
    std::thread writer([&] {
        for (int i = 1; i <= 20000; ++i) {
            // The scope is opened inside the loop and ends with each pass, which gives the reader
            // a chance to get in between two groups.
            QYDataAccess access;
            QYPlayerData::leftCleanCountOfPKGame = i;
            // The name is a string and not an atomic, so the scope does more than keep the group
            // together: without it, reading the name during this write would be a data race.
            QYPlayerData::opponentInfo->setName(std::to_string(i).c_str());
            QYPlayerData::rightCleanCountOfPKGame = i;
        }
        done = true;
    });
    int torn = 0;
    while (!done.load()) {
        // One scope spans all three reads. With a scope for each read, the writer could get in
        // between and leave left at 7 and right at 8.
        QYDataAccess access;
        int left = QYPlayerData::leftCleanCountOfPKGame.load();
        std::string name = QYPlayerData::opponentInfo->getName();
        int right = QYPlayerData::rightCleanCountOfPKGame.load();
        // Before the writer's first pass left is 0 and the name is empty, not "0". The test for
        // left above 0 keeps that untouched state from being counted as torn.
        torn += (left != right || (left > 0 && name != std::to_string(left))) ? 1 : 0;
    }
    // The thread uses done by reference and must be joined before either of them goes out of
    // scope.
    writer.join();
    EXPECT_EQ(torn, 0);
    QYPlayerData::resetPlayerData();
}

}  // namespace
