// The friends list: its order, its rows as friends come and go, the look of
// each online state, the refresh timer and flag, and the invitations it
// sends and shows; friends made by code (the code strip, the add row, a
// row's removal).
#include <gtest/gtest.h>

#include <string>
#include <thread>
#include <vector>

#include "data/GameSettings.h"
#include "data/GameText.h"
#include "data/QYDataAccess.h"
#include "data/QYFriendNews.h"
#include "data/QYGameFriendInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/layout/Timeline.h"
#include "engine/render/GLProgram.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "friends/QYGameFriendCellNode.h"
#include "friends/QYGameFriendsListLayer.h"
#include "friends/QYGameInviterAlertLayer.h"
#include "net/NotificationNames.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetControl.h"
#include "overlays/QYAlertUtil.h"
#include "overlays/QYToastUtil.h"
#include "services/QYImageView.h"
#include "tests/shell/ShellFixture.h"
#include "tests/support/NodeSearch.h"

namespace {

using mivo::test::centre;
using mivo::test::I;
using mivo::test::T;
using Entry = QYGameFriendsListLayer::FriendEntry;

// The three states the rows have a look for. Tests below also use bare values such as 3, -1 and 7
// for a state that is none of these.
constexpr int kOffline = QYGameFriendCellNode::kOffline;
constexpr int kOnline = QYGameFriendCellNode::kOnline;
constexpr int kInFight = QYGameFriendCellNode::kInFight;

// Gives "" for a null sprite and for one without a texture, so a missing picture shows up as a
// failed comparison of names instead of a crash.
std::string keyOf(engine::Sprite* sprite) {
    return sprite != nullptr && sprite->getTexture() != nullptr ? sprite->getTexture()->getKey()
                                                                : "";
}

// A node counts as grey by the fragment shader of its program, not by its colour. A node without a
// program is not grey; the node itself must not be null.
bool isGray(const engine::Node* node) {
    const engine::GLProgram* program = node->getGLProgram();
    return program != nullptr && program->getFragmentFile() == "file/gray.fsh";
}

// The arguments run uid, state, level, the same order as in addFriend(); the order table below
// reads that way, so entry(1, kInFight, 1) is friend 1, in a fight, at level 1.
Entry entry(int uid, int state, int level) {
    Entry e;
    e.uid = uid;
    e.onlineState = state;
    e.level = level;
    return e;
}

// Tests change the shared friend table in QYUserData and then make the list take it over, by a
// direct refresh, by the flag and timer, or by a notification. Changing the table alone leaves the
// rows as they were. Tests that look at network messages call connect() or connectExtended() first
// and then compare what the peer received.
class FriendsListTest : public shelltest::ShellFixture {
  protected:
    // The list starts hidden, so that setVisible(true) in a test is a real opening: that is what
    // starts the refresh timer, applies a waiting refresh and, on a proven connection, asks for
    // the friend code.
    void SetUp() override {
        ShellFixture::SetUp();
        scene = engine::Scene::create();
        run(scene);
        list = QYGameFriendsListLayer::create();
        ASSERT_NE(list, nullptr);
        list->setVisible(false);
        scene->addChild(list, 8);
    }

    // Puts the friend in the table only; a row appears at the next refresh. Without a name the
    // friend is called after the uid, so uid 6 becomes "friend6".
    static void addFriend(int uid, int state, int level, const std::string& name = "") {
        engine::RefPtr<QYGameFriendInfoModel> model = QYGameFriendInfoModel::createShared();
        model->setUid(uid);
        model->setName((name.empty() ? "friend" + std::to_string(uid) : name).c_str());
        model->setHeadUrl("nopic");
        model->setLevel(level);
        model->setOnlineState(state);
        QYUserData::insertGameFriend(model.get());
    }
    // The friend must be in the table already, since the lookup gives null for an unknown uid. The
    // row keeps its old look until the list refreshes.
    static void setState(int uid, int state) {
        QYUserData::findGameFriend(uid)->setOnlineState(state);
    }
    // Empties the table while the rows stay, so a test can put in a new set of friends and see
    // what one refresh makes of the difference.
    static void clearFriends() { QYUserData::resetUserData(); }
    void expectNamesEndBeforeTheInviteButton();

    /// The uids of the rows, top to bottom, checking that row i of the view
    /// is cell i.
    std::vector<int> rowUids() const {
        std::vector<int> uids;
        const auto& cells = list->getCells();
        // The loop below walks the cells, so a surplus item left in the view would go unseen
        // without this count. These are EXPECTs because an ASSERT cannot be used in a function
        // that returns a value.
        EXPECT_EQ(list->getListView()->getItemCount(), cells.size());
        for (std::size_t i = 0; i < cells.size(); ++i) {
            EXPECT_EQ(list->getListView()->getItem(i), cells[i].get());
            uids.push_back(cells[i]->getFriendId());
        }
        return uids;
    }

    // Posts from a second thread, as network news arrives, and joins it, so the post is over on
    // return and `object` need only be held by the caller until then. The list's reaction waits in
    // the main thread's queue: call frame() before checking it.
    static void postFromReceiveThread(const char* name, engine::Ref* object = nullptr) {
        std::thread([&] {
            engine::NotificationCenter::getInstance().postNotification(name, object);
        }).join();
    }

    /// A real connection to the peer, with the heartbeat kept off the wire.
    void connect() {
        // Done before connecting, because the peer's expectations compare the messages in order
        // and a heartbeat among them would break the match.
        wallClock.setStepping(true);
        // A failed ASSERT in a helper leaves the helper, not the test that called it, so later
        // failures in the same test may only follow from this one.
        ASSERT_TRUE(QYNetControl::connectServerWithIp("127.0.0.1", peer->port(), 1));
        ASSERT_TRUE(peer->accept());
        ASSERT_TRUE(peer->expect(T("<#CONNECT#>") + I(1)));
    }

    /// connect(), then the challenge request a client that speaks the
    /// messages beyond the phone's sends first (the server would answer it;
    /// this peer need not).
    void connectExtended() {
        connect();
        {
            // Both sends happen while `announce` is alive; the block ends it before the peer is
            // checked.
            QYBNSocketUitl::LoginMessage announce(true);
            QYBNSocketUitl::sendString("<#CHALLENGE#>");
            QYBNSocketUitl::sendInt(1);
        }
        ASSERT_TRUE(peer->expect(T("<#CHALLENGE#>") + I(1)));
        // True although the peer has answered nothing: having sent the challenge request is enough
        // for the client to count as speaking the extended messages.
        ASSERT_TRUE(QYNetControl::speaksExtendedProtocol());
    }

    // Takes the fields by value, so a test can post a set, change one field and post it again.
    // `news` holds the object until the posting thread has been joined.
    static void postNews(const char* name, QYFriendNews::Fields fields) {
        engine::RefPtr<QYFriendNews> news = QYFriendNews::createShared(std::move(fields));
        postFromReceiveThread(name, news.get());
    }

    /// The words of the toasts on the scene, oldest first.
    std::vector<std::string> toasts() const {
        // A toast is told from the scene's other children by its z-order alone, and its words are
        // the Text nodes directly beneath it. Toasts that have run out are no longer found, which
        // is why tests advance 4 s before they count new ones.
        std::vector<std::string> words;
        for (engine::Node* child : scene->getChildren()) {
            if (child->getLocalZOrder() != QYToastUtil::kToastZOrder) {
                continue;
            }
            for (engine::Node* part : child->getChildren()) {
                if (auto* text = dynamic_cast<engine::Text*>(part)) {
                    words.push_back(text->getString());
                }
            }
        }
        return words;
    }

    engine::Scene* scene = nullptr;
    // Owned by the scene as its child; this is a plain pointer. A test that removes the list must
    // clear it, and one that makes a second list must point it there, as the helpers all work on
    // this one.
    QYGameFriendsListLayer* list = nullptr;
};

TEST(FriendOrderTest, InvitableFriendsComeFirstThenHigherLevels) {
    struct Case {
        Entry a;
        Entry b;
        bool aFirst;
    };
    // The state decides first and the level only between equal states: a friend in a fight at
    // level 1 still comes before an offline one at level 9. Two equal entries must give false, as
    // a strict ordering requires, or sorting with it would be undefined.
    const Case cases[] = {
        {entry(1, kOnline, 5), entry(2, kOnline, 3), true},    // same state: level
        {entry(1, kOnline, 3), entry(2, kOnline, 5), false},   //
        {entry(1, kOnline, 4), entry(2, kOnline, 4), false},   // equal: neither first
        {entry(1, kOffline, 9), entry(2, kOnline, 1), false},  // offline last
        {entry(1, kInFight, 1), entry(2, kOffline, 9), true},  //
        {entry(1, kOnline, 1), entry(2, kInFight, 9), true},   // online before in a fight
        {entry(1, kInFight, 1), entry(2, 3, 9), true},         // then other states
        {entry(1, 3, 1), entry(2, kOffline, 9), true},         // still before offline
        {entry(1, -1, 1), entry(2, kOnline, 9), true},         // the rule, for any state
        {entry(1, kOffline, 2), entry(2, kOffline, 1), true},  // offline among themselves
    };
    for (const Case& c : cases) {
        // The cases have no names, so the message spells out both states and levels to tell which
        // one failed.
        EXPECT_EQ(QYGameFriendsListLayer::compareFriends(c.a, c.b), c.aFirst)
            << "state " << c.a.onlineState << " Lv." << c.a.level << " vs state " << c.b.onlineState
            << " Lv." << c.b.level;
    }
}

// Goes from empty to one friend and back to empty, so the sign has to return and the last row has
// to go, not merely start out right.
TEST_F(FriendsListTest, AnEmptyTableShowsTheNoFriendSignUntilFriendsArrive) {
    list->refreshFriendList();
    EXPECT_TRUE(list->getNoFriendSign()->isVisible());
    EXPECT_TRUE(rowUids().empty());
    addFriend(11, kOnline, 2);
    list->refreshFriendList();
    EXPECT_FALSE(list->getNoFriendSign()->isVisible());
    EXPECT_EQ(rowUids(), std::vector<int>{11});
    clearFriends();
    list->refreshFriendList();
    EXPECT_TRUE(list->getNoFriendSign()->isVisible());
    EXPECT_TRUE(rowUids().empty());
}

// Friends 4 and 2 are online and ordered by level (5, then 3); friend 3 is in a fight, and friend
// 1 comes last for being offline, although level 9 is the highest here.
TEST_F(FriendsListTest, RowsFollowTheSortOrder) {
    addFriend(1, kOffline, 9);
    addFriend(2, kOnline, 3);
    addFriend(3, kInFight, 7);
    addFriend(4, kOnline, 5);
    list->refreshFriendList();
    EXPECT_EQ(rowUids(), (std::vector<int>{4, 2, 3, 1}));
}

TEST_F(FriendsListTest, FiveFriendsToThreeReusesTheFirstRowsAndDropsTheRest) {
    // The level equals the uid and all are online, so the rows start as 5, 4, 3, 2, 1.
    for (int uid = 1; uid <= 5; ++uid) {
        addFriend(uid, kOnline, uid);
    }
    list->refreshFriendList();
    ASSERT_EQ(rowUids(), (std::vector<int>{5, 4, 3, 2, 1}));
    // Kept to compare addresses only; the last two of these rows are destroyed further down and
    // must not be used.
    std::vector<QYGameFriendCellNode*> before;
    for (const auto& cell : list->getCells()) {
        before.push_back(cell.get());
    }
    // The new order is 2 (online), 5 (in a fight), 4 (offline). The cells that showed 5, 4 and 3
    // must now show these, so a reused cell changes its friend and is not matched to it by uid.
    clearFriends();
    addFriend(2, kOnline, 2);
    addFriend(4, kOffline, 4);
    addFriend(5, kInFight, 5);
    // Cleared just before the refresh, so the destructor lines looked for below can only come from
    // rows dropped by it.
    logs.clear();
    list->refreshFriendList();
    EXPECT_EQ(rowUids(), (std::vector<int>{2, 5, 4}));
    for (int i = 0; i < 3; ++i) {
        EXPECT_EQ(list->getCells()[i].get(), before[i]) << "row " << i << " was rebuilt";
    }
    // The two surplus rows went (at the end of the frame that made them at
    // the latest); their friend ids were 2 and 1.
    frame();
    // Rows are dropped by position, from the end. Friend 2 is still listed, now in the first cell,
    // yet a cell with id 2 is destroyed, because the fourth cell was the one that last showed that
    // friend.
    EXPECT_TRUE(logs.contains("~QYGameFriendCellNode 析构  id== 2"));
    EXPECT_TRUE(logs.contains("~QYGameFriendCellNode 析构  id== 1"));
    // Growing again appends rows after the kept ones.
    addFriend(7, kOffline, 1);
    // Friend 7 is offline at level 1 and sorts after friend 4, offline at level 4, so the new row
    // belongs at the end and the three cells before it keep their friends.
    list->refreshFriendList();
    EXPECT_EQ(rowUids(), (std::vector<int>{2, 5, 4, 7}));
    EXPECT_EQ(list->getCells()[0].get(), before[0]);
}

// Covers all that a state changes in a row: invite button, state picture, grey shader, head tint,
// and the colours of name, name shadow and level. A look added for one state has to be undone by
// the others, because rows are reused.
TEST_F(FriendsListTest, EachStateSetsTheWholeLookOfARow) {
    struct Case {
        int state;
        bool yue;
        const char* statePicture;
        bool gray;
        engine::Color3B head;
        engine::Color4B name;
        engine::Color4B shadow;
        engine::Color4B level;
    };
    const engine::Color4B white{255, 255, 255, 255};
    const engine::Color4B purple{120, 52, 200, 255};
    const engine::Color4B brown{103, 80, 24, 255};
    // The values follow the order of Case: invite button shown, state picture, grey, head tint,
    // name, name shadow, level. Online and in a fight differ only in the button and the picture.
    const Case online{
        kOnline, true, "images/afll_cell_txtState_online.png", false, {255, 255, 255}, white,
        purple,  brown};
    const Case inFight{
        kInFight, false, "images/afll_cell_txtState_pk.png", false, {255, 255, 255}, white,
        purple,   brown};
    const Case offline{kOffline,
                       false,
                       "images/afll_cell_txtState_offline.png",
                       true,
                       {90, 90, 90},
                       {238, 233, 222, 255},
                       {20, 20, 20, 255},
                       {40, 20, 35, 255}};
    // Offline, then refilled online: no trace of the grey look stays.
    const Case cases[] = {online, offline, inFight, offline, online};
    // One friend and one row serve all the cases. The address is checked again after each refresh,
    // since a freshly built row could not show leftovers of the state before.
    addFriend(1, kOnline, 3);
    list->refreshFriendList();
    ASSERT_EQ(list->getCells().size(), 1u);
    QYGameFriendCellNode* row = list->getCells()[0].get();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.statePicture);
        setState(1, c.state);
        list->refreshFriendList();
        ASSERT_EQ(list->getCells()[0].get(), row);
        EXPECT_EQ(row->getYueButton()->isVisible(), c.yue);
        EXPECT_EQ(keyOf(row->getStateSprite()), c.statePicture);
        // The casts are needed because the elements of a braced list in a range-for must share one
        // type; the head frame is a plain Node already.
        for (engine::Node* node : {static_cast<engine::Node*>(row->getBox()), row->getHeadFrame(),
                                   static_cast<engine::Node*>(row->getNameText()),
                                   static_cast<engine::Node*>(row->getLevelSprite()),
                                   static_cast<engine::Node*>(row->getLevelText())}) {
            // Checked first because isGray() uses the node without looking for null.
            ASSERT_NE(node, nullptr);
            EXPECT_EQ(isGray(node), c.gray) << node->getName();
        }
        // The head picture is checked by its tint instead of its shader: full white when online or
        // in a fight, 90, 90, 90 when offline.
        EXPECT_EQ(row->getHeadImage()->getColor(), c.head);
        const engine::TextStyle& name = row->getNameText()->getTextStyle();
        EXPECT_EQ(name.color, c.name);
        // The shadow stays on in all three states, at offset 1, 1 without blur; only its colour
        // changes.
        EXPECT_TRUE(name.shadow);
        EXPECT_EQ(name.shadowColor, c.shadow);
        EXPECT_EQ(name.shadowOffset.x, 1.0f);
        EXPECT_EQ(name.shadowOffset.y, 1.0f);
        EXPECT_EQ(name.shadowBlur, 0.0f);
        EXPECT_EQ(row->getLevelText()->getTextColor(), c.level);
    }
}

TEST_F(FriendsListTest, AnUnknownStateKeepsTheLookButRefillsTheRest) {
    // Starts offline because that look stands out: a row wrongly refilled as online would lose its
    // grey and show the invite button.
    addFriend(1, kOffline, 3, "阿一");
    list->refreshFriendList();
    QYGameFriendCellNode* row = list->getCells()[0].get();
    engine::RefPtr<QYGameFriendInfoModel> model = QYUserData::findGameFriend(1);
    model->setOnlineState(7);
    model->setName("阿二");
    model->setLevel(12);
    // Fills the row directly, without the list, so only the row's own handling of state 7 is
    // tested: name and level are taken over, while the picture, the grey and the hidden button
    // stay from the offline fill.
    row->setupCellWithModel(model.get());
    EXPECT_EQ(row->getNameText()->getString(), "阿二");
    EXPECT_EQ(row->getLevelText()->getString(), "Lv.12");
    EXPECT_EQ(keyOf(row->getStateSprite()), "images/afll_cell_txtState_offline.png");
    EXPECT_TRUE(isGray(row->getBox()));
    EXPECT_FALSE(row->getYueButton()->isVisible());
}

TEST_F(FriendsListTest, TheFlagRefreshesOnOpeningAndEveryTwoSecondsWhileShown) {
    addFriend(1, kOnline, 3);
    addFriend(2, kOnline, 5);
    list->refreshFriendList();
    ASSERT_EQ(rowUids(), (std::vector<int>{2, 1}));

    // Friend 2 goes offline and so must fall behind friend 1. No frame runs between the opening
    // and the checks: setVisible(true) itself refreshes and clears the flag.
    setState(2, kOffline);
    QYUserData::isRefreshFriendList = true;
    list->setVisible(true);
    EXPECT_EQ(rowUids(), (std::vector<int>{1, 2}));
    EXPECT_FALSE(QYUserData::isRefreshFriendList);
    EXPECT_TRUE(list->isScheduled(QYGameFriendsListLayer::kTimerUpdateFriends));

    // A change while shown: picked up within 2 s, and only when flagged.
    setState(2, kOnline);
    // 1.9 s and then 0.15 s make 2.05 s since the opening, just past the timer's first 2 s tick.
    // The flag is set only in between, so that tick is what picks it up.
    advance(1.9);
    EXPECT_EQ(rowUids(), (std::vector<int>{1, 2}));  // not flagged yet
    QYUserData::isRefreshFriendList = true;
    advance(0.15);
    EXPECT_EQ(rowUids(), (std::vector<int>{2, 1}));
    EXPECT_FALSE(QYUserData::isRefreshFriendList);

    // Hidden: the timer stops, the flag waits for the next opening.
    list->setVisible(false);
    EXPECT_FALSE(list->isScheduled(QYGameFriendsListLayer::kTimerUpdateFriends));
    // With friend 1 in a fight the order would still be 2, 1, so the uids alone could not tell
    // whether a refresh had happened. The row's own state can: it must still say online.
    setState(1, kInFight);
    QYUserData::isRefreshFriendList = true;
    // Long enough for two ticks of the timer; the flag still being set shows that none ran.
    advance(5.0);
    EXPECT_TRUE(QYUserData::isRefreshFriendList);
    EXPECT_EQ(rowUids(), (std::vector<int>{2, 1}));
    EXPECT_EQ(list->getCells()[1]->getOnlineState(), kOnline);
}

// A full list from the server has a way of its own, apart from isRefreshFriendList: applied in the
// next frame while the list is shown, or remembered until it opens. Neither way may use up the
// other's mark.
TEST_F(FriendsListTest, AFullListFromTheServerRefreshesAtOnceWhenShownAndOnOpeningWhenHidden) {
    addFriend(1, kOnline, 3);
    // Hidden: no rows yet (they would hold their labels' pictures unseen).
    postFromReceiveThread(notifications::kRefreshGameFriendList);
    frame();
    EXPECT_TRUE(rowUids().empty());
    list->setVisible(true);  // the flag is not set: the pending list is
    EXPECT_EQ(rowUids(), std::vector<int>{1});

    // Shown: at once, and the flag stays as it is.
    addFriend(2, kOnline, 5);
    // Off while the news is posted, then on before the frame. A refresh by way of the flag would
    // have cleared it, so finding it still set proves that the notification alone refreshed the
    // rows.
    QYUserData::isRefreshFriendList = false;
    postFromReceiveThread(notifications::kRefreshGameFriendList);
    EXPECT_EQ(rowUids(), std::vector<int>{1});  // queued for the main thread
    QYUserData::isRefreshFriendList = true;
    frame();
    EXPECT_EQ(rowUids(), (std::vector<int>{2, 1}));
    EXPECT_TRUE(QYUserData::isRefreshFriendList);

    // Applied once: closing and opening again without news refreshes nothing.
    list->setVisible(false);
    QYUserData::isRefreshFriendList = false;
    // Friend 2 is now offline, so a refresh would give 1, 2. The order 2, 1 with the first row
    // still online shows that the remembered list was used up by the first opening.
    setState(2, kOffline);
    list->setVisible(true);
    EXPECT_EQ(rowUids(), (std::vector<int>{2, 1}));
    EXPECT_EQ(list->getCells()[0]->getOnlineState(), kOnline);
}

TEST_F(FriendsListTest, TheBackButtonClicksAndHidesTheList) {
    list->setVisible(true);
    frame();
    // Drops earlier sounds, so the click found below belongs to this tap.
    audio().clearCalls();
    engine::Node* back = nullptr;
    // The button has no getter, so it is looked up by its layout name among the children of the
    // list's first child.
    for (engine::Node* child : list->getChildren().front()->getChildren()) {
        if (child->getName() == "btn_back") {
            back = child;
        }
    }
    // Ends the test here if the name is not found, before centre() is given a null node.
    ASSERT_NE(back, nullptr);
    // The tap has its whole effect at once: no frame is needed before the list is hidden and its
    // timer stopped.
    window().tap(centre(back));
    EXPECT_FALSE(list->isVisible());
    EXPECT_TRUE(playedEffect("sound/e_btnClicked.mp3"));
    EXPECT_FALSE(list->isScheduled(QYGameFriendsListLayer::kTimerUpdateFriends));
}

TEST_F(FriendsListTest, InvitingSendsTheRequestShowsTheAlertAndHoldsInvitationsBack) {
    EXPECT_TRUE(QYPlayerData::isResponseInviterNotification);  // a new list gives them back
    connect();
    addFriend(1, kOffline, 9);
    addFriend(6, kOnline, 4, "小红");
    list->refreshFriendList();
    list->setVisible(true);
    frame();
    // The online friend sorts first, so row 0 is friend 6 and row 1 the offline friend 1, who has
    // no invite button.
    QYGameFriendCellNode* row = list->getCells()[0].get();
    ASSERT_EQ(row->getFriendId(), 6);
    EXPECT_FALSE(list->getCells()[1]->getYueButton()->isVisible());  // offline: no invite
    window().tap(centre(row->getYueButton()));
    // The peer must see this message straight after the invitation, which proves that the tap sent
    // one request and nothing more.
    QYNetControl::requestOnlineNumber();  // a marker: nothing else in between
    EXPECT_TRUE(peer->expect(T("<#FIGHT#>") + I(6) + T("<#QUERY_ONLINE#>")));
    EXPECT_TRUE(logs.contains("friendid  = 6"));
    QYGameInviterAlertLayer* alert = list->getInviterAlert();
    EXPECT_TRUE(alert->isVisible());
    EXPECT_EQ(alert->getFriendUid(), 6);
    EXPECT_EQ(alert->getNameText()->getString(), "小红");
    EXPECT_EQ(alert->getLocalZOrder(), QYGameFriendsListLayer::kInviterAlertZOrder);
    // Held back for as long as the alert is up, and given back when it ends; a way of closing the
    // alert that forgot this would leave the player unable to receive invitations.
    EXPECT_FALSE(QYPlayerData::isResponseInviterNotification);
    // Unanswered: the alert runs out and gives invitations back.
    advance(0.3 + 11.0 + 0.3);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(QYPlayerData::isResponseInviterNotification);
}

// The row was filled while the friend was in the table; by the press the
// table no longer has them: the request goes out, but no alert opens and
// invitations are not held back (no alert would ever give them back).
TEST_F(FriendsListTest, TheInviteButtonOfAFriendGoneSinceTheFillOpensNoAlert) {
    connect();
    addFriend(6, kOnline, 4);
    list->refreshFriendList();
    list->setVisible(true);
    frame();
    QYGameFriendCellNode* row = list->getCells()[0].get();
    ASSERT_EQ(row->getFriendId(), 6);
    {
        // `access` lives only for the erase. It has ended before the tap, whose handler looks the
        // friend up in the same table.
        QYDataAccess access;
        // Erased without a refresh, so the row and its button stay on the screen for a friend who
        // is no longer there.
        QYUserData::gameFriends.erase(6);
    }
    window().tap(centre(row->getYueButton()));
    QYNetControl::requestOnlineNumber();  // a marker
    EXPECT_TRUE(peer->expect(T("<#FIGHT#>") + I(6) + T("<#QUERY_ONLINE#>")));
    EXPECT_TRUE(logs.contains("friend 6 is no longer in the friend table"));
    EXPECT_FALSE(list->getInviterAlert()->isVisible());
    EXPECT_TRUE(QYPlayerData::isResponseInviterNotification);
}

// A long name is cut on one line before the invite button, whatever its
// script and whichever language the row's pictures speak (a name of words
// is cut, not wrapped onto a line of its own).
TEST_F(FriendsListTest, ALongNameEndsBeforeTheInviteButton) {
    // Four kinds of trouble: a run of wide letters with no place to break, Chinese text, a name
    // that fits, and words with spaces that could wrap.
    const std::string names[] = {
        std::string(40, 'W'),
        "一个名字非常非常非常非常非常长的好友",
        "短",
        "Captain Sparkle of the Rainbow Sea",
    };
    int uid = 10;
    for (const std::string& name : names) {
        addFriend(uid++, kOnline, 4, name);
    }
    // The language is set before the list is made, so the new list is built in it. The earlier
    // list stays in the scene, hidden, and `list` moves on to the new one.
    for (Language language : {Language::Chinese, Language::English}) {
        SCOPED_TRACE(gametext::code(language));
        gamesettings::applyLanguage(language);
        list->setVisible(false);
        list = QYGameFriendsListLayer::create();
        ASSERT_NE(list, nullptr);
        scene->addChild(list, 8);
        expectNamesEndBeforeTheInviteButton();
    }
    // Put back because other tests in this file compare toasts with their Chinese words.
    gamesettings::applyLanguage(Language::Chinese);
}

void FriendsListTest::expectNamesEndBeforeTheInviteButton() {
    list->refreshFriendList();
    list->setVisible(true);
    frame();
    for (const auto& cell : list->getCells()) {
        SCOPED_TRACE(cell->getFriendId());
        engine::Text* label = cell->getNameText();
        engine::Button* invite = cell->getYueButton();
        // Two measures are taken, both in world coordinates: the label's box, from the middle of
        // its right edge, and below it the area the renderer really drew. Text can be drawn beyond
        // its box, so the box alone would not prove that the button stays clear.
        const engine::Vec2 labelRight = label->convertToWorldSpace(
            engine::Vec2(label->getContentSize().width, label->getContentSize().height / 2));
        const engine::Vec2 buttonLeft = invite->convertToWorldSpace(engine::Vec2(0, 0));
        EXPECT_LT(labelRight.x, buttonLeft.x);
        auto drawn = renderer().findVisibleOf(label);
        // Must hold before `drawn` is used: a label that was not drawn has no bounds to compare.
        ASSERT_TRUE(drawn);
        EXPECT_LT(drawn->bounds.maxX(), buttonLeft.x);
        // Two lines would be at least about twice the font size high, so anything below that is a
        // single line.
        EXPECT_LT(drawn->bounds.size.height, 2 * label->getFontSize());  // one line
    }
}

TEST_F(FriendsListTest, ARefusalCountsOnlyForTheFriendInTheShownAlert) {
    struct Case {
        bool shown;
        int refuser;
        bool refusedSign;
    };
    // The alert is shown for friend 6 in the first two cases. In the last it is hidden, having
    // been shown for 6 before, so the refuser does match and only the alert being hidden makes the
    // refusal count for nothing.
    const Case cases[] = {{true, 6, true}, {true, 7, false}, {false, 6, false}};
    addFriend(6, kOnline, 4);
    addFriend(7, kOnline, 4);
    list->refreshFriendList();
    list->setVisible(true);
    QYGameInviterAlertLayer* alert = list->getInviterAlert();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "refused by " << c.refuser);
        if (c.shown) {
            alert->showAlertWithUserInfo(QYUserData::findGameFriend(6).get());
            advance(1.0);
        }
        engine::RefPtr<engine::TextObject> uid = engine::TextObject::createWithInt(c.refuser);
        postFromReceiveThread(notifications::kRefuseInviteFlageGame, uid.get());
        frame();
        EXPECT_EQ(alert->getSignState() == QYGameInviterAlertLayer::kSignRefused, c.refusedSign);
        // The timer must go with the sign: without it a refused alert would stay open, and with it
        // after a stranger's refusal a waiting alert would close.
        EXPECT_EQ(alert->isScheduled(QYGameInviterAlertLayer::kTimerRefuseToHide), c.refusedSign);
        if (c.refusedSign) {
            // One second of the sign, 0.2 s of hide animation and 0.1 s to spare.
            advance(1.0 + 0.2 + 0.1);
            EXPECT_FALSE(alert->isVisible());
        }
        // The second case leaves the alert waiting; the third needs it hidden.
        alert->setVisible(false);
    }
}

// A server of the account messages tells why an invitation failed: each
// answer has its sign and hint for a second, then the alert hides.
TEST_F(FriendsListTest, EachAnswerOfTheServerShowsItsOwnSignForASecond) {
    struct Case {
        const char* notification;
        int sign;
        const char* signPicture;
        const char* hintPicture;
    };
    const Case cases[] = {
        {notifications::kRefuseInviteFlageGame, QYGameInviterAlertLayer::kSignRefused,
         "images/alertL_sign_refuse.png", "images/alertL_txt_refuse.png"},
        {notifications::kFightInviteUnreachable, QYGameInviterAlertLayer::kSignUnreachable,
         "images/alertL_sign_unreachable.png", "images/alertL_txt_unreachable.png"},
        {notifications::kFightInviteUnanswered, QYGameInviterAlertLayer::kSignNoAnswer,
         "images/alertL_sign_noAnswer.png", "images/alertL_txt_noAnswer.png"},
        {notifications::kFightInviteTooSoon, QYGameInviterAlertLayer::kSignTryLater,
         "images/alertL_sign_tryLater.png", "images/alertL_txt_tryLater.png"},
    };
    addFriend(6, kOnline, 4);
    list->refreshFriendList();
    list->setVisible(true);
    QYGameInviterAlertLayer* alert = list->getInviterAlert();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.notification);
        // Showing the alert again has to clear the sign left by the case before; the check for
        // kSignWaiting below would fail otherwise.
        alert->showAlertWithUserInfo(QYUserData::findGameFriend(6).get());
        advance(1.0);
        // Another friend's answer changes nothing.
        postFromReceiveThread(c.notification, engine::TextObject::createWithInt(7).get());
        frame();
        EXPECT_EQ(alert->getSignState(), QYGameInviterAlertLayer::kSignWaiting);
        // The number object is a temporary, alive until the end of this statement, which includes
        // the join of the posting thread.
        postFromReceiveThread(c.notification, engine::TextObject::createWithInt(6).get());
        frame();
        EXPECT_EQ(alert->getSignState(), c.sign);
        EXPECT_EQ(keyOf(alert->getSign()), c.signPicture);
        EXPECT_TRUE(alert->getHint()->isVisible());
        EXPECT_EQ(keyOf(alert->getHint()), c.hintPicture);
        // Still inside the one second of the sign, so the alert must be up; the next advance
        // passes its end.
        advance(0.9);
        EXPECT_TRUE(alert->isVisible());
        advance(0.1 + 0.2 + 0.05);  // the second, then the hide animation
        EXPECT_FALSE(alert->isVisible());
    }
}

// Where the login is proven, the waiting alert has a cancel button that
// withdraws the invitation, and a countdown that runs out shows "no answer"
// for a second; elsewhere neither.
TEST_F(FriendsListTest, AProvenLoginCanWithdrawAndIsToldNoAnswer) {
    connect();
    addFriend(6, kOnline, 4);
    list->refreshFriendList();
    list->setVisible(true);
    frame();
    QYGameInviterAlertLayer* alert = list->getInviterAlert();
    engine::Button* cancel = alert->getCancelButton();
    ASSERT_NE(cancel, nullptr);
    // Goes through the real button and takes the request off the peer, so later expectations start
    // clean. The 0.4 s cover the 0.3 s show animation and the first 0.1 s of the countdown.
    auto invite = [&] {
        window().tap(centre(list->getCells()[0]->getYueButton()));
        ASSERT_TRUE(peer->expect(T("<#FIGHT#>") + I(6)));
        advance(0.4);  // the show animation
    };
    struct Case {
        bool proven;
    };
    // The plain login comes first, so the loop ends with the proven one still switched on for the
    // cancel press below.
    for (const Case& c : {Case{false}, Case{true}}) {
        SCOPED_TRACE(c.proven);
        // Switches what the client believes about the connection without sending anything, so the
        // peer's messages stay the same in both cases.
        QYNetControl::assumeExtendedProtocolForTest(c.proven);
        invite();
        EXPECT_EQ(renderer().findVisibleOf(cancel).has_value(), c.proven);
        advance(11.0);  // the countdown ran out 11 s after the show animation
        EXPECT_EQ(alert->getSignState(), c.proven ? QYGameInviterAlertLayer::kSignNoAnswer
                                                  : QYGameInviterAlertLayer::kSignWaiting);
        EXPECT_FALSE(renderer().findVisibleOf(cancel).has_value());
        // Counted from the tap, the countdown ends at 11.3 s and this reaches 11.7 s. The plain
        // alert hides at once and is gone by 11.5 s; the proven one shows its sign until 12.3 s
        // and then hides, so it is gone by 12.7 s, after the next advance.
        advance(0.3);
        EXPECT_EQ(alert->isVisible(), c.proven);  // the plain alert has shrunk away
        advance(1.0);
        EXPECT_FALSE(alert->isVisible());
        EXPECT_TRUE(QYPlayerData::isResponseInviterNotification);
    }
    // The cancel press: the withdrawal, then the alert goes.
    invite();
    // The place is kept from before the first press, so the second press lands on the same spot
    // even though the alert is shrinking by then.
    auto drawn = renderer().findVisibleOf(cancel);
    ASSERT_TRUE(drawn);
    audio().clearCalls();
    window().tap(drawn->centre);
    window().tap(drawn->centre);          // a second press while it shrinks away
    QYNetControl::requestOnlineNumber();  // a marker
    // One withdrawal followed directly by the marker: the second press sent nothing.
    EXPECT_TRUE(peer->expect(T("<#FIGHT_CANCEL#>") + I(6) + T("<#QUERY_ONLINE#>")));
    EXPECT_TRUE(playedEffect("sound/e_btnClicked.mp3"));
    advance(0.25);
    EXPECT_FALSE(alert->isVisible());
    EXPECT_TRUE(QYPlayerData::isResponseInviterNotification);
    // The setting lives in QYNetControl and not in the fixture, so it is put back by hand.
    QYNetControl::assumeExtendedProtocolForTest(false);
}

TEST_F(FriendsListTest, AnAcceptedInvitationShowsTheAgreedSignBriefly) {
    addFriend(6, kOnline, 4);
    list->setVisible(true);
    QYGameInviterAlertLayer* alert = list->getInviterAlert();
    // The alert is opened straight from the table's entry, which needs no connection and no press
    // on a row.
    alert->showAlertWithUserInfo(QYUserData::findGameFriend(6).get());
    advance(1.0);
    list->hideInviterAlertLayerWithState(true);
    EXPECT_EQ(alert->getSignState(), QYGameInviterAlertLayer::kSignAgreed);
    // The hide animation has to start between 0.25 s and 0.35 s after the answer, a shorter wait
    // than the full second a refusal stays up.
    advance(0.25);
    EXPECT_FALSE(alert->getHideTimeline()->isPlaying());
    advance(0.1);
    EXPECT_TRUE(alert->getHideTimeline()->isPlaying());
}

TEST_F(FriendsListTest, TheCodeStripShowsTheCodeAndCopiesItOrItsLinkWhereThereIsAClipboard) {
    std::vector<std::string> copied;
    engine::Clipboard& clipboard = engine::Director::getInstance().getClipboard();
    // Stands in for the system's clipboard: keeps the text and reports success, on which the
    // toasts for a finished copy depend.
    clipboard.setWriter([&](const std::string& text) {
        copied.push_back(text);
        return true;
    });
    list->setVisible(true);
    EXPECT_EQ(list->getFriendCodeText()->getString(), "—") << "no proven connection";
    EXPECT_FALSE(list->getCopyLinkButton()->isVisible());

    QYFriendNews::Fields code;
    code.code = "K7QM3XPA";
    code.link = "http://127.0.0.1:8080/?add-friend=K7QM3XPA";
    postNews(notifications::kFriendCode, code);
    frame();
    // Shown in two groups of four, but copied as the server sent it, without the dash, as the
    // check of `copied` shows.
    EXPECT_EQ(list->getFriendCodeText()->getString(), "K7QM-3XPA");
    EXPECT_EQ(list->getFriendLinkText()->getString(), code.link);
    ASSERT_TRUE(list->getCopyLinkButton()->isVisible());
    window().tap(centre(list->getCopyCodeButton()));
    window().tap(centre(list->getCopyLinkButton()));
    EXPECT_EQ(copied, (std::vector<std::string>{"K7QM3XPA", code.link}));
    EXPECT_EQ(toasts(), (std::vector<std::string>{"好友码已复制", "好友链接已复制"}));

    // No clipboard (headless, or the page refused): the player is told.
    clipboard.setWriter(nullptr);
    // Lets the two toasts of the copies above run out, so the list below holds only the new one.
    advance(4.0);
    window().tap(centre(list->getCopyCodeButton()));
    EXPECT_EQ(toasts(), (std::vector<std::string>{"无法复制，请手动抄下好友码"}));

    // A server that serves no page sends no link.
    code.link.clear();
    postNews(notifications::kFriendCode, code);
    frame();
    EXPECT_FALSE(list->getCopyLinkButton()->isVisible());
}

TEST_F(FriendsListTest, OnAProvenConnectionTheListAsksForTheCodeAndTheButtonsSendTheirRequests) {
    connectExtended();
    // Opening the list is what asks for the code, with a 0 after the tag; the new-code button
    // below sends the same tag with a 1. Until an answer comes the strip shows "…".
    list->setVisible(true);
    QYNetControl::requestOnlineNumber();  // a marker
    EXPECT_TRUE(peer->expect(T("<#FRIEND_CODE#>") + I(0) + T("<#QUERY_ONLINE#>")));
    EXPECT_EQ(list->getFriendCodeText()->getString(), "…");

    window().tap(centre(list->getNewCodeButton()));
    // The typed text is tidied before it is sent: the space goes and the letters become capitals,
    // so "h4tn r2wc" leaves as H4TNR2WC with its length 8 in front.
    list->getAddField()->setString("h4tn r2wc");
    window().tap(centre(list->getAddButton()));
    // Not eight letters: nothing leaves, a toast says why.
    list->getAddField()->setString("H4TN-R2W");
    window().tap(centre(list->getAddButton()));
    QYNetControl::requestOnlineNumber();
    // The marker right after the one addition proves that the second press on the add button sent
    // nothing.
    EXPECT_TRUE(peer->expect(T("<#FRIEND_CODE#>") + I(1) + T("<#ADD_FRIEND#>") + I(8) + "H4TNR2WC" +
                             T("<#QUERY_ONLINE#>")));
    EXPECT_EQ(toasts(), (std::vector<std::string>{"好友码是 8 个字母或数字"}));

    // A refusal keeps the typed code (a typo to fix); an addition clears it.
    advance(4.0);
    QYFriendNews::Fields answer;
    answer.result = QYFriendNews::kUnknown;
    postNews(notifications::kAddFriendAnswer, answer);
    frame();
    EXPECT_EQ(list->getAddField()->getString(), "H4TN-R2W");
    answer.result = QYFriendNews::kAdded;
    answer.uid = 53;
    postNews(notifications::kAddFriendAnswer, answer);
    frame();
    EXPECT_EQ(list->getAddField()->getString(), "");
    // Both answers are still on the screen, oldest first; the second names the friend by the uid
    // from the answer, 53.
    EXPECT_EQ(toasts(),
              (std::vector<std::string>{"没有这个好友码，请核对后再试", "已添加好友（ID 53）"}));
}

TEST_F(FriendsListTest, TheNewsOfAnAdditionIsAToastWhileTheListIsHidden) {
    QYFriendNews::Fields news;
    news.uid = 61;
    news.name = "熊猫";
    // The list is never opened in this test: it listens from the time it is made, and its toasts
    // go on the scene, where they show without it.
    postNews(notifications::kBefriended, news);
    frame();
    EXPECT_EQ(toasts(), (std::vector<std::string>{"熊猫 用你的好友码加你为好友了"}));
}

TEST_F(FriendsListTest, ARemovalIsConfirmedFirstAndTheRowGoesWhenTheServerEndsTheFriendship) {
    connectExtended();
    addFriend(6, kOnline, 4);
    addFriend(7, kOnline, 3);
    list->refreshFriendList();
    list->setVisible(true);
    frame();
    QYNetControl::requestOnlineNumber();
    // Takes the request made by the opening off the peer, so the next expectation begins with
    // whatever the removal sends.
    ASSERT_TRUE(peer->expect(T("<#FRIEND_CODE#>") + I(0) + T("<#QUERY_ONLINE#>")));
    ASSERT_EQ(rowUids(), (std::vector<int>{6, 7}));

    // Cancelled: nothing leaves.
    window().tap(centre(list->getCells()[0]->getRemoveButton()));
    QYAlertUtil::Shown alert = QYAlertUtil::frontAlert(scene);
    ASSERT_TRUE(alert);
    EXPECT_EQ(alert.kind, QYAlertUtil::Kind::RemoveFriend);
    EXPECT_EQ(alert.picture(), "images/qyalert_box_removeFriend.png");
    // The waits of 0.3 s and 0.4 s around each press give the alert time to come in and to go.
    advance(0.3);
    window().tap(centre(alert.cancel));
    advance(0.4);
    EXPECT_FALSE(QYAlertUtil::frontAlert(scene));
    // Confirmed: the request, and the row stays until the server answers.
    list->getInviterAlert()->showAlertWithUserInfo(QYUserData::findGameFriend(6).get());
    // An invitation to friend 6 is left waiting on purpose, so that the removal arrives while its
    // alert is up.
    advance(1.0);
    list->askToRemove(6);
    alert = QYAlertUtil::frontAlert(scene);
    ASSERT_TRUE(alert);
    advance(0.3);
    window().tap(centre(alert.ok));
    advance(0.4);
    QYNetControl::requestOnlineNumber();
    // This also covers the cancelled round above: had it sent anything, those bytes would come
    // before this request.
    EXPECT_TRUE(peer->expect(T("<#REMOVE_FRIEND#>") + I(6) + T("<#QUERY_ONLINE#>")));
    EXPECT_EQ(rowUids(), (std::vector<int>{6, 7}));

    peer->send(T("<#FRIEND_REMOVED#>") + I(6));
    // The message comes through the real socket and its receive thread, so the number of frames it
    // takes is not known; waiting for the row to go avoids a fixed delay.
    EXPECT_TRUE(frameUntil([&] { return list->getCells().size() == 1; }));
    EXPECT_EQ(rowUids(), (std::vector<int>{7}));
    // The friend has left the table as well, so a later refresh cannot bring the row back.
    EXPECT_EQ(QYUserData::findGameFriend(6), nullptr);
    // The invitation waiting on that friend ends as a refusal would.
    EXPECT_EQ(list->getInviterAlert()->getSignState(), QYGameInviterAlertLayer::kSignRefused);
}

TEST_F(FriendsListTest, GoingAwayLogsAndStopsListening) {
    addFriend(3, kOnline, 1);
    list->refreshFriendList();
    list->setVisible(true);
    list->removeFromParent();
    // Removing the list from the scene lets it be destroyed, so the pointer must not be used
    // again.
    list = nullptr;
    frame();
    EXPECT_TRUE(logs.contains("~QYGameFriendsListLayer"));
    // The rows go with their list; a cell still held elsewhere would leave this line out of the
    // log.
    EXPECT_TRUE(logs.contains("~QYGameFriendCellNode 析构  id== 3"));
    // Queued work for the gone list does nothing.
    postFromReceiveThread(notifications::kRefreshGameFriendList);
    // Runs whatever the post may have queued. There is nothing to compare: the test passes if this
    // frame gets through without touching the destroyed list.
    frame();
}

}  // namespace
