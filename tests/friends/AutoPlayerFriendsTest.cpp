// The built-in player's friend side in a real lobby against the scripted
// peer: invitations that go unanswered (three, then it leaves) and the
// answers of --refuse N.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <thread>
#include <vector>

#include "app/session/AutoPlayerFriends.h"
#include "app/session/Hands.h"
#include "data/QYGameFriendInfoModel.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/core/NotificationCenter.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "friends/QYGameFriendsListLayer.h"
#include "friends/QYGameInviterAlertLayer.h"
#include "net/NotificationNames.h"
#include "shell/StartGameScene.h"
#include "tests/shell/ShellFixture.h"

namespace {

using mivo::test::I;
using mivo::test::T;

// Runs AutoPlayerFriends against a lobby one frame at a time and compares the lines it logs, then
// the messages the scripted peer received. player() wires its callbacks to the fixture: log lines
// go into a vector, taps go through the test window, and the random range yields its midpoint, so
// each run has the same timing. play() advances the game before giving the player its step.
// Friends come from the shared QYUserData table, while invitations arrive as notifications from
// another thread.
constexpr double kFrame = 1.0 / 60.0;

class AutoPlayerFriendsTest : public shelltest::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        wallClock.setStepping(true);  // no heartbeat on the wire
    }

    // The player's own hands, with its lines kept and every think time the
    // middle of its range.
    std::unique_ptr<AutoPlayerFriends> player(const FriendPlan& plan) {
        return std::make_unique<AutoPlayerFriends>(plan, hands);
    }
    /// Frames of game time with the player taking each one.
    void play(AutoPlayerFriends& friends, StartGameScene& lobby, double seconds) {
        const auto frames = static_cast<int>(std::lround(seconds / kFrame));
        for (int i = 0; i < frames; ++i) {
            frame();
            friends.lobbyStep(lobby, static_cast<float>(kFrame));
        }
    }
    static void addOnlineFriend(int uid, int level = 1) {
        engine::RefPtr<QYGameFriendInfoModel> model = QYGameFriendInfoModel::createShared();
        model->setUid(uid);
        model->setLevel(level);
        model->setName("好友");
        model->setHeadUrl("nopic");
        model->setOnlineState(1);
        QYUserData::insertGameFriend(model.get());
    }
    void invite(int inviterUid) {
        engine::RefPtr<QYUserInfoModel> inviter = QYUserInfoModel::createShared();
        inviter->setUid(inviterUid);
        inviter->setHeadUrl("nopic");
        std::thread([&] {
            engine::NotificationCenter::getInstance().postNotification(
                notifications::kInviteFightGameWithFriend, inviter.get());
        }).join();
    }

    std::vector<std::string> lines;
    Hands hands{[this](const std::string& line) { lines.push_back(line); },
                [](float low, float high) { return (low + high) / 2; }};
};

TEST_F(AutoPlayerFriendsTest, ThreeUnansweredInvitationsAndThePlayerLeaves) {
    StartGameScene* lobby = startLobby();
    addOnlineFriend(6);
    lobby->getFriendsListLayer()->refreshFriendList();
    auto friends = player({6, -1});
    friends->enterLobby();
    ASSERT_TRUE(friends->active());
    play(*friends, *lobby, 3.0);
    ASSERT_EQ(lines, (std::vector<std::string>{"friends 1", "invite 6"}));
    // Each invitation runs out (0.3 s in, 11 s of countdown, 0.2 s out);
    // the next goes 2 s later.
    play(*friends, *lobby, 11.6 + 2.1 + 11.6 + 2.1 + 11.6 + 0.5);
    // The 39.5 s played here hold three runs of 11.6 s and two gaps of 2.1 s, each with 0.1 s to
    // spare, plus a last 0.5 s for the decision to leave.
    EXPECT_EQ(lines, (std::vector<std::string>{"friends 1", "invite 6", "unanswered 6", "invite 6",
                                               "unanswered 6", "invite 6", "unanswered 6"}));
    EXPECT_TRUE(friends->wantsToLeave());
    EXPECT_EQ(friends->exitStatus(), 0);
    EXPECT_FALSE(lobby->getFriendsListLayer()->isVisible());  // closed on the way out
    // One friends request but three fights with uid 6: repeating an invitation does not fetch the
    // list again.
    EXPECT_TRUE(peer->expect(T("<#CONNECT#>") + I(1) + T("<#GET_USER_INFO#>") + T("<#U_FRIENDS#>") +
                             T("<#QUERY_ONLINE#>") + T("<#FIGHT#>") + I(6) + T("<#FIGHT#>") + I(6) +
                             T("<#FIGHT#>") + I(6)));
}

// The friend's row is below the list's view (many friends of higher levels
// first): the player drags the list until the row shows, then invites.
TEST_F(AutoPlayerFriendsTest, AFriendBelowTheViewIsScrolledToAndInvited) {
    StartGameScene* lobby = startLobby();
    for (int uid = 10; uid < 22; ++uid) {
        addOnlineFriend(uid, 30);
    }
    addOnlineFriend(6, 1);  // the lowest level: the last row
    QYGameFriendsListLayer* list = lobby->getFriendsListLayer();
    list->refreshFriendList();
    ASSERT_EQ(list->getCells().back()->getFriendId(), 6);
    const float viewBottom = list->getListView()->convertToWorldSpace(engine::Vec2(0, 0)).y;
    ASSERT_LT(Hands::centreOf(list->getCells().back()->getYueButton()).y, viewBottom);
    auto friends = player({6, -1});
    friends->enterLobby();
    play(*friends, *lobby, 9.0);
    EXPECT_EQ(lines, (std::vector<std::string>{"friends 13", "invite 6"}));
    EXPECT_TRUE(list->getInviterAlert()->isVisible());
    EXPECT_EQ(list->getInviterAlert()->getFriendUid(), 6);
    EXPECT_TRUE(peer->expect(T("<#CONNECT#>") + I(1) + T("<#GET_USER_INFO#>") + T("<#U_FRIENDS#>") +
                             T("<#QUERY_ONLINE#>") + T("<#FIGHT#>") + I(6)));
}

TEST_F(AutoPlayerFriendsTest, RefuseNRefusesTheFirstNAndAcceptsTheNext) {
    StartGameScene* lobby = startLobby();
    EXPECT_TRUE(peer->expect(T("<#CONNECT#>") + I(1) + T("<#GET_USER_INFO#>") + T("<#U_FRIENDS#>") +
                             T("<#QUERY_ONLINE#>")));
    // With 2 as the second value, uids 3 and 4 are refused and uid 5 is accepted.
    auto friends = player({0, 2});
    friends->enterLobby();
    for (int uid : {3, 4, 5}) {
        invite(uid);
        // Three seconds let each invitation be answered before the next one arrives.
        play(*friends, *lobby, 3.0);
    }
    EXPECT_EQ(lines, (std::vector<std::string>{"invited 3", "refuse 3", "invited 4", "refuse 4",
                                               "invited 5", "accept 5"}));
    EXPECT_TRUE(peer->expect(T("<#FIGHT_UN_AGREE#>") + I(3) + T("<#FIGHT_UN_AGREE#>") + I(4) +
                             T("<#FIGHT_AGREE#>") + I(5)));
    EXPECT_FALSE(friends->wantsToLeave());
}

}  // namespace
