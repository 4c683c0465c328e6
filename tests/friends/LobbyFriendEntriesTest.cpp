// The lobby's friend entries: the friends button, the answer to a friend's
// invitation, the start of a friend fight, and the disconnect alert after a
// background stay that the connection survived.
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>

#include "data/QYGameFriendInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/ui/Button.h"
#include "friends/QYGameFriendsListLayer.h"
#include "friends/QYGameInviteeAlertLayer.h"
#include "friends/QYGameInviterAlertLayer.h"
#include "match/GamePKScene.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "shell/StartGameScene.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/NodeSearch.h"

namespace {

using mivo::test::centre;
using mivo::test::I;
using mivo::test::T;

// Each test starts from lobby() and then acts from outside: taps on nodes, notifications posted
// from a second thread, or bytes from the peer. What those cause is looked for only after frame()
// or advance() has run.
class LobbyFriendEntriesTest : public shelltest::ShellFixture {
  protected:
    void SetUp() override {
        ShellFixture::SetUp();
        wallClock.setStepping(true);  // no heartbeat on the wire
    }

    /// A lobby whose start-up requests the peer has read.
    StartGameScene* lobby() {
        // Reading the start-up requests here leaves the wire empty, so a later expect() in a test
        // sees only what that test itself caused.
        StartGameScene* scene = startLobby();
        EXPECT_TRUE(peer->expect(T("<#CONNECT#>") + I(1) + T("<#GET_USER_INFO#>") +
                                 T("<#U_FRIENDS#>") + T("<#QUERY_ONLINE#>")));
        return scene;
    }
    void tap(engine::Node* node) { window().tap(centre(node)); }
    engine::Button* button(engine::Node* root, const char* name) {
        return dynamic_cast<engine::Button*>(mivo::test::findNamed(root, name));
    }
    // Posts from a second thread, as the network side does, and joins it before returning. The
    // join is what keeps the by-reference captures and the caller's object valid during the post.
    static void postFromReceiveThread(const char* name, engine::Ref* object = nullptr) {
        std::thread([&] {
            engine::NotificationCenter::getInstance().postNotification(name, object);
        }).join();
    }
    // Writes the friend straight into the user data with no message from the peer. A list layer
    // that is already built needs refreshFriendList() before it has a cell for the friend.
    static void addFriend(int uid, const char* name, int level) {
        engine::RefPtr<QYGameFriendInfoModel> model = QYGameFriendInfoModel::createShared();
        model->setUid(uid);
        model->setName(name);
        model->setHeadUrl("nopic");
        model->setLevel(level);
        model->setOnlineState(1);
        QYUserData::insertGameFriend(model.get());
    }
    void invite(int inviterUid) {
        engine::RefPtr<QYUserInfoModel> inviter = QYUserInfoModel::createShared();
        inviter->setUid(inviterUid);
        inviter->setName("邀请者");
        inviter->setHeadUrl("nopic");
        inviter->setLevel(4);
        postFromReceiveThread(notifications::kInviteFightGameWithFriend, inviter.get());
        frame();
    }
    // Looks only at direct children of the running scene, so an alert attached deeper in the tree
    // would not be counted.
    int inviteeAlerts() const {
        int count = 0;
        for (engine::Node* child :
             engine::Director::getInstance().getRunningScene()->getChildren()) {
            count += dynamic_cast<QYGameInviteeAlertLayer*>(child) != nullptr ? 1 : 0;
        }
        return count;
    }
    // Gives the first alert in child order, or null when none is up, so callers assert on the
    // result or check the count before using it.
    QYGameInviteeAlertLayer* inviteeAlert() const {
        for (engine::Node* child :
             engine::Director::getInstance().getRunningScene()->getChildren()) {
            if (auto* alert = dynamic_cast<QYGameInviteeAlertLayer*>(child)) {
                return alert;
            }
        }
        return nullptr;
    }
};

TEST_F(LobbyFriendEntriesTest, TheFriendsButtonOpensTheListOnlyWhenIdleAndConnected) {
    StartGameScene* scene = lobby();
    QYGameFriendsListLayer* list = scene->getFriendsListLayer();
    ASSERT_NE(list, nullptr);
    EXPECT_FALSE(list->isVisible());
    EXPECT_EQ(list->getLocalZOrder(), StartGameScene::kFriendsListZOrder);

    scene->gameMatch(true);
    tap(button(scene, "btn_friends"));
    EXPECT_FALSE(list->isVisible());
    scene->gameMatch(false);

    // The refused tap above may have left calls in the record; clearing them ties the sound check
    // to this tap.
    audio().clearCalls();
    tap(button(scene, "btn_friends"));
    EXPECT_TRUE(list->isVisible());
    EXPECT_TRUE(playedEffect("sound/e_btnClicked.mp3"));
    list->setVisible(false);

    // Without a connection: the disconnect alert, whose confirm reconnects.
    QYNetControl::setupNetworkNotificationSwitch(false);
    QYNetControl::closeConnect();
    // Notifications are off only around the close, so that the close itself raises no alert and
    // the single one counted below comes from the tap.
    QYNetControl::setupNetworkNotificationSwitch(true);
    frame();
    tap(button(scene, "btn_friends"));
    EXPECT_FALSE(list->isVisible());
    EXPECT_FALSE(scene->getIsAllowDisconnectAlert());
    EXPECT_EQ(alertCount(), 1);
    advance(0.4);
    // The alert was added last, so it is the last child of the scene, and its confirm button is
    // the last child of its first child. Adding a node behind either one breaks this path.
    engine::Node* alert = engine::Director::getInstance().getRunningScene()->getChildren().back();
    tap(alert->getChildren().front()->getChildren().back());
    advance(0.4);
    // A fresh connection arriving at the peer proves that the confirm button reconnected; the flag
    // must then be armed again for the next loss.
    ASSERT_TRUE(peer->accept());
    EXPECT_TRUE(QYNetControl::isConnect());
    EXPECT_TRUE(scene->getIsAllowDisconnectAlert());
}

TEST_F(LobbyFriendEntriesTest, AnInvitationIsAnsweredFromItsAlert) {
    struct Case {
        const char* button;
        const char* log;
        std::string sent;
    };
    const Case cases[] = {
        {"btn_agree", "是否点击了 同意  = 是", T("<#FIGHT_AGREE#>") + I(3)},
        {"btn_refuse", "是否点击了 同意  = 否", T("<#FIGHT_UN_AGREE#>") + I(3)},
    };
    StartGameScene* scene = lobby();
    // Both cases share one lobby, so the second invitation can show only because the first alert
    // has gone by the end of its pass.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.button);
        invite(3);
        QYGameInviteeAlertLayer* alert = inviteeAlert();
        ASSERT_NE(alert, nullptr);
        EXPECT_EQ(alert->getParent(), scene);
        EXPECT_EQ(alert->getLocalZOrder(), 9900);
        EXPECT_EQ(alert->getInviterUid(), 3);
        advance(1.0);
        tap(button(alert, c.button));
        // The marker's own request closes the expected bytes. For the agree case these are the
        // agreement with 3 and then the online query, so a missing answer or a second one would
        // show up before the marker.
        QYNetControl::requestOnlineNumber();  // a marker
        EXPECT_TRUE(peer->expect(c.sent + T("<#QUERY_ONLINE#>")));
        EXPECT_TRUE(logs.contains(c.log));
        advance(0.3);
        EXPECT_EQ(inviteeAlerts(), 0);
    }
}

// An ended friendship takes its invitation with it, as a withdrawal would.
TEST_F(LobbyFriendEntriesTest, AnInvitationFromAFriendNoLongerOneEndsWithdrawnAndSendsNothing) {
    lobby();
    invite(3);
    QYGameInviteeAlertLayer* alert = inviteeAlert();
    ASSERT_NE(alert, nullptr);
    advance(1.0);
    // This goes through the real socket, so the moment of its arrival is not fixed; frameUntil()
    // keeps running frames until the alert has reacted.
    peer->send(T("<#FRIEND_REMOVED#>") + I(3));
    ASSERT_TRUE(frameUntil([&] { return alert->isWithdrawn(); }));
    EXPECT_FALSE(alert->getAgreeButton()->isVisible());
    EXPECT_FALSE(alert->getRefuseButton()->isVisible());
    advance(QYGameInviteeAlertLayer::kWithdrawnSeconds + 0.3);
    EXPECT_EQ(inviteeAlerts(), 0);
    QYNetControl::requestOnlineNumber();  // a marker
    EXPECT_TRUE(peer->expect(T("<#QUERY_ONLINE#>"))) << "no answer for the ended invitation";
}

TEST_F(LobbyFriendEntriesTest, InvitationsWaitWhileMatchingOrInvitingAndComeOneAtATime) {
    StartGameScene* scene = lobby();
    scene->gameMatch(true);
    invite(3);
    EXPECT_EQ(inviteeAlerts(), 0);
    scene->gameMatch(false);

    // An own invitation pending: held back until its alert has gone.
    addFriend(6, "小红", 2);
    QYGameFriendsListLayer* list = scene->getFriendsListLayer();
    // addFriend() changed only the data, so the cells are rebuilt here. Friend 6 is the only one
    // added, which makes it cell 0.
    list->refreshFriendList();
    list->setVisible(true);
    frame();
    tap(list->getCells()[0]->getYueButton());
    invite(3);
    EXPECT_EQ(inviteeAlerts(), 0);
    // With no answer from the friend, 11.6 seconds in all are enough for the own invitation to run
    // out.
    advance(0.3 + 11.0 + 0.3);
    // The inviter alert belongs to the list and is hidden rather than removed, so its visibility
    // is checked and not its presence in the scene.
    ASSERT_FALSE(list->getInviterAlert()->isVisible());
    invite(3);
    invite(4);
    EXPECT_EQ(inviteeAlerts(), 1);
    EXPECT_EQ(inviteeAlert()->getInviterUid(), 3);
    // The second inviter is refused at once; a repeat of the shown
    // invitation is not (its refusal would end the invitation on screen).
    invite(3);
    QYNetControl::requestOnlineNumber();  // a marker
    // The whole traffic of the test: the own invitation to 6, the refusal of 4, the marker.
    // Nothing was sent for inviter 3, neither for the invitations that came while matching or
    // inviting nor for the repeat.
    EXPECT_TRUE(peer->expect(T("<#FIGHT#>") + I(6) + T("<#FIGHT_UN_AGREE#>") + I(4) +
                             T("<#QUERY_ONLINE#>")));
    // Only inviter 4 counts as refused; the repeat from 3 leaves the number at 1.
    EXPECT_EQ(inviteeAlert()->getRefusedWhileShown(), 1);
    EXPECT_TRUE(logs.contains("an invitation is shown; further ones are refused"));
    // Once it has gone, the next invitation shows again.
    advance(0.3 + 11.0 + 0.3);
    EXPECT_EQ(inviteeAlerts(), 0);
    EXPECT_TRUE(logs.contains("1 invitations refused while it was shown"));
    invite(5);
    EXPECT_EQ(inviteeAlerts(), 1);
    EXPECT_EQ(inviteeAlert()->getInviterUid(), 5);
}

// An inviter who withdraws (the account messages) closes the invitee's
// alert: "withdrawn" for a second, no buttons, nothing sent; another
// inviter's withdrawal and one after an answer change nothing.
TEST_F(LobbyFriendEntriesTest, AWithdrawnInvitationClosesItsAlert) {
    lobby();
    auto withdraw = [&](int uid) {
        // The temporary text object lives until the end of this statement, and the post has been
        // joined by then.
        postFromReceiveThread(notifications::kFightInviteWithdrawn,
                              engine::TextObject::createWithInt(uid).get());
        frame();
    };
    invite(3);
    advance(1.0);
    QYGameInviteeAlertLayer* alert = inviteeAlert();
    ASSERT_NE(alert, nullptr);
    withdraw(4);
    EXPECT_FALSE(alert->isWithdrawn());
    withdraw(3);
    EXPECT_TRUE(alert->isWithdrawn());
    // With the countdown stopped, the withdrawn notice alone decides when the alert goes.
    EXPECT_FALSE(alert->isScheduled(QYGameInviteeAlertLayer::kTimerCountDown));
    EXPECT_FALSE(alert->getAgreeButton()->isVisible());
    EXPECT_FALSE(alert->getRefuseButton()->isVisible());
    ASSERT_NE(alert->getInviteText(), nullptr);
    EXPECT_TRUE(renderer().isVisible("images/alertL_txt_withdrawn.png"));
    // Bounds the notice from both sides: still there after 0.9 seconds, gone after 1.25.
    advance(0.9);
    EXPECT_EQ(inviteeAlerts(), 1);
    advance(0.1 + 0.25);
    EXPECT_EQ(inviteeAlerts(), 0);
    // Answered first: the withdrawal comes too late to change the alert.
    invite(5);
    advance(1.0);
    tap(button(inviteeAlert(), "btn_refuse"));
    withdraw(5);
    // The refused alert may still be shrinking or may have left already. Both are fine, so a null
    // here is no failure.
    if (QYGameInviteeAlertLayer* shrinking = inviteeAlert()) {
        EXPECT_FALSE(shrinking->isWithdrawn());
    }
    QYNetControl::requestOnlineNumber();  // a marker
    // The refusal of 5 comes first on the wire, which also shows that the withdrawn invitation
    // from 3 was never answered.
    EXPECT_TRUE(peer->expect(T("<#FIGHT_UN_AGREE#>") + I(5) + T("<#QUERY_ONLINE#>")));
}

TEST_F(LobbyFriendEntriesTest, AFriendFightStartReplacesTheLobbyAfterASixthOfASecond) {
    StartGameScene* scene = lobby();
    // The notification carries only a uid. Name, level and picture of the opponent are taken from
    // this friend entry, so it must exist before the post.
    addFriend(2, "好友二", 8);
    QYGameFriendsListLayer* list = scene->getFriendsListLayer();
    list->setVisible(true);
    list->getInviterAlert()->showAlertWithUserInfo(QYUserData::findGameFriend(2).get());
    advance(1.0);
    QYPlayerData::difficultyLevel = 7;
    engine::RefPtr<engine::TextObject> uid = engine::TextObject::createWithInt(2);
    postFromReceiveThread(notifications::kAgreeInviteFlageGame, uid.get());
    // Copied on the receive thread already.
    EXPECT_EQ(QYPlayerData::opponentInfo->getUid(), 2);
    EXPECT_EQ(QYPlayerData::opponentInfo->getName(), "好友二");
    EXPECT_EQ(QYPlayerData::opponentInfo->getLevel(), 8);
    EXPECT_EQ(QYPlayerData::opponentInfo->getHeadUrl(), "nopic");
    EXPECT_TRUE(logs.contains("好友约战OK  准备进入游戏"));
    // The opponent was filled in before any frame ran; the alert's state and the timer are checked
    // only after this one.
    frame();
    EXPECT_TRUE(logs.contains("进入游戏"));
    EXPECT_EQ(list->getInviterAlert()->getSignState(), QYGameInviterAlertLayer::kSignAgreed);
    EXPECT_TRUE(scene->isScheduled(StartGameScene::kTimerFriendPKGotoGame));
    engine::Director& director = engine::Director::getInstance();
    // Brackets the scene change: the lobby still runs after 0.55 seconds, and the fight scene has
    // replaced it by 0.65.
    advance(0.55);
    EXPECT_EQ(director.getRunningScene(), scene);
    advance(0.1);
    EXPECT_NE(dynamic_cast<GamePKScene*>(director.getRunningScene()), nullptr);
}

TEST_F(LobbyFriendEntriesTest, AFightWithSomeoneNotAFriendIsIgnored) {
    StartGameScene* scene = lobby();
    // No friend with uid 99 was added, so the lookup finds nobody and the opponent keeps uid 0.
    engine::RefPtr<engine::TextObject> uid = engine::TextObject::createWithInt(99);
    postFromReceiveThread(notifications::kAgreeInviteFlageGame, uid.get());
    // Longer than the 0.65 seconds within which an accepted fight replaces the lobby, so a wrongly
    // started one would be seen.
    advance(1.0);
    EXPECT_EQ(engine::Director::getInstance().getRunningScene(), scene);
    EXPECT_FALSE(scene->isScheduled(StartGameScene::kTimerFriendPKGotoGame));
    EXPECT_EQ(QYPlayerData::opponentInfo->getUid(), 0);
}

// A background stay disarms the next disconnect alert (coming back
// reconnects by itself). When the connection survived the stay, the check
// after coming back arms it again, so the next real loss shows the alert.
TEST_F(LobbyFriendEntriesTest, ALossAfterABackgroundStayTheConnectionSurvivedShowsTheAlert) {
    StartGameScene* scene = lobby();
    post(notifications::kAppDidEnterBackground);
    EXPECT_FALSE(scene->getIsAllowDisconnectAlert());
    wallClock.addSeconds(2);
    post(notifications::kAppWillEnterForeground);
    frame();
    advance(0.25);  // "DF_SCHEDULE_NAME_SGS_reconnect"
    ASSERT_TRUE(QYNetControl::isConnect());
    EXPECT_TRUE(scene->getIsAllowDisconnectAlert());
    peer->closeClient();
    // The loss is noticed on a real socket, outside the stepped clock, so this polls in real time:
    // up to 200 rounds of 5 milliseconds, about a second, each with a frame that lets the alert
    // appear.
    for (int i = 0; i < 200 && alertCount() == 0; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        frame();
    }
    EXPECT_EQ(alertCount(), 1);
}

TEST_F(LobbyFriendEntriesTest, TheDisconnectAlertsRetryHidesTheFriendsList) {
    StartGameScene* scene = lobby();
    scene->getFriendsListLayer()->setVisible(true);
    // Only the notification is posted; the connection itself is not closed, so this covers the
    // alert and its button alone.
    post(notifications::kDisconnect);
    frame();
    ASSERT_EQ(alertCount(), 1);
    advance(0.4);
    engine::Node* alert = engine::Director::getInstance().getRunningScene()->getChildren().back();
    tap(alert->getChildren().front()->getChildren().back());
    advance(0.4);
    EXPECT_FALSE(scene->getFriendsListLayer()->isVisible());
}

}  // namespace
