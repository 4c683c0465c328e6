#include "friends/QYGameFriendsListLayer.h"

#include <algorithm>

#include "data/QYDataAccess.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "friends/QYGameInviterAlertLayer.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/QYFriendsListLayer.csb";
constexpr float kAnswerSignSeconds = 0.3f;

}  // namespace

QYGameFriendsListLayer* QYGameFriendsListLayer::create() {
    auto* layer = new QYGameFriendsListLayer();
    return engine::autoreleased(layer, layer->init() && layer->baseInit());
}

QYGameFriendsListLayer::~QYGameFriendsListLayer() {
    engine::log("~QYGameFriendsListLayer");
    unscheduleAllCallbacks();
    engine::NotificationCenter::getInstance().removeAllObservers(this);
}

bool QYGameFriendsListLayer::baseInit() {
    initYueCallback();
    if (!initUI()) {
        return false;
    }
    registerNotification();
    return true;
}

void QYGameFriendsListLayer::initYueCallback() {
    yueCallback_ = [this](int uid) {
        QYNetControl::requestFightWithFriend(uid);
        engine::log("friendid  = %d", uid);
        engine::RefPtr<QYGameFriendInfoModel> invited = QYUserData::findGameFriend(uid);
        if (!invited) {
            // Gone from the table since the row was filled: no alert would
            // ever give invitations back.
            engine::log("QYGameFriendsListLayer: friend %d is no longer in the friend table", uid);
            return;
        }
        inviterAlert_->setupExtendedAnswers(QYNetControl::speaksExtendedProtocol());
        inviterAlert_->showAlertWithUserInfo(invited.get());
        QYPlayerData::isResponseInviterNotification = false;
    };
}

bool QYGameFriendsListLayer::initUI() {
    root_ = engine::LayoutLoader::createNode(kLayout);
    if (root_ == nullptr) {
        return false;
    }
    noFriendSign_ = engine::LayoutLoader::findChild<engine::Sprite>(root_, "s_noFriendSign");
    backButton_ = engine::LayoutLoader::findChild<engine::Button>(root_, "btn_back");
    listView_ = engine::LayoutLoader::findChild<engine::ListView>(root_, "listView");
    inviterAlert_ = QYGameInviterAlertLayer::create();
    if (noFriendSign_ == nullptr || backButton_ == nullptr || listView_ == nullptr ||
        inviterAlert_ == nullptr) {
        engine::log("%s: the friends list cannot be built without its nodes", kLayout);
        return false;
    }
    listView_->setScrollBarOpacity(0);
    backButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil::getInstrins()->playEffic(0);
        setVisible(false);
    });
    addChild(root_);

    inviterAlert_->setupDisappearCallback(
        [] { QYPlayerData::isResponseInviterNotification = true; });
    inviterAlert_->setupCancelCallback(
        [](int friendUid) { QYNetControl::sendCancelFightInvite(friendUid); });
    // This first hide already runs the callback: invitations are answered
    // whenever a friends list has just been made.
    inviterAlert_->setVisible(false);
    addChild(inviterAlert_, kInviterAlertZOrder);
    return true;
}

void QYGameFriendsListLayer::registerNotification() {
    auto& center = engine::NotificationCenter::getInstance();
    center.removeAllObservers(this);
    // Posted on the receive thread, possibly while the list is being
    // destroyed on the main thread: the observers read nothing of the list
    // there (the watch is taken here, on the main thread), they only queue
    // the work, which runs while the list exists.
    const engine::LifetimeToken::Watch alive = alive_.watch();
    center.addObserver(this, notifications::kRefreshGameFriendList, [this, alive](engine::Ref*) {
        engine::runOnMainThreadIfAlive(alive,
                                       [this] { refreshGameFriendListObserverFunc(nullptr); });
    });
    // The friend's answers other than agreement, each with its sign.
    struct Answer {
        const char* name;
        int sign;
    };
    static constexpr Answer kAnswers[] = {
        {notifications::kRefuseInviteFlageGame, QYGameInviterAlertLayer::kSignRefused},
        {notifications::kFightInviteUnreachable, QYGameInviterAlertLayer::kSignUnreachable},
        {notifications::kFightInviteUnanswered, QYGameInviterAlertLayer::kSignNoAnswer},
        {notifications::kFightInviteTooSoon, QYGameInviterAlertLayer::kSignTryLater},
    };
    for (const Answer& answer : kAnswers) {
        center.addObserver(this, answer.name,
                           [this, alive, sign = answer.sign](engine::Ref* object) {
                               auto* text = dynamic_cast<engine::TextObject*>(object);
                               if (text == nullptr) {
                                   return;
                               }
                               const int uid = text->intValue();
                               engine::runOnMainThreadIfAlive(
                                   alive, [this, uid, sign] { answerInvitation(uid, sign); });
                           });
    }
}

// --- notifications (queued for the main thread by the observers) -----------

void QYGameFriendsListLayer::refreshGameFriendListObserverFunc(engine::Ref*) {
    // A hidden list builds no rows: each row rasterises its labels, and
    // a list nobody opens would hold them all for nothing (the server
    // may send hundreds of friends). It is rebuilt when it next shows.
    if (isVisible()) {
        refreshFriendList();
    } else {
        fullListPending_ = true;
    }
}

void QYGameFriendsListLayer::receiveFriendRefuseFightObserverFunc(engine::Ref* object) {
    if (auto* text = dynamic_cast<engine::TextObject*>(object)) {
        answerInvitation(text->intValue(), QYGameInviterAlertLayer::kSignRefused);
    }
}

void QYGameFriendsListLayer::answerInvitation(int uid, int sign) {
    if (!inviterAlert_->isVisible() || inviterAlert_->getFriendUid() != uid) {
        return;
    }
    inviterAlert_->showAnswer(sign);
}

void QYGameFriendsListLayer::hideInviterAlertLayerWithState(bool agreed) {
    inviterAlert_->setupSignState(agreed ? QYGameInviterAlertLayer::kSignAgreed
                                         : QYGameInviterAlertLayer::kSignRefused);
    inviterAlert_->hideAlertWithDelay(kAnswerSignSeconds);
}

// --- showing ------------------------------------------------------------------

void QYGameFriendsListLayer::layerWillAppear() {
    unschedule(kTimerUpdateFriends);
    const bool flagged = QYUserData::isRefreshFriendList.exchange(false);
    if (flagged || fullListPending_) {
        fullListPending_ = false;
        refreshFriendList();
    }
    schedule(
        kTimerUpdateFriends, [this](float) { refreshIfFlagged(); }, kUpdateInterval);
}

void QYGameFriendsListLayer::layerDidDisappear() {
    unschedule(kTimerUpdateFriends);
}

void QYGameFriendsListLayer::refreshIfFlagged() {
    // Taken and cleared in one step: a change reported between the two
    // would otherwise be lost.
    if (QYUserData::isRefreshFriendList.exchange(false)) {
        refreshFriendList();
    }
}

// --- the rows -------------------------------------------------------------------

bool QYGameFriendsListLayer::compareFriends(const FriendEntry& a, const FriendEntry& b) {
    if (a.onlineState == b.onlineState) {
        return a.level > b.level;
    }
    if (a.onlineState == QYGameFriendCellNode::kOffline) {
        return false;
    }
    if (b.onlineState == QYGameFriendCellNode::kOffline) {
        return true;
    }
    return a.onlineState < b.onlineState;
}

void QYGameFriendsListLayer::refreshFriendList() {
    friends_.clear();
    for (engine::RefPtr<QYGameFriendInfoModel>& model : QYUserData::copyGameFriends()) {
        FriendEntry entry;
        {
            QYDataAccess access;  // state and level of one moment
            entry.uid = model->getUid();
            entry.onlineState = model->getOnlineState();
            entry.level = model->getLevel();
        }
        entry.model = std::move(model);
        friends_.push_back(std::move(entry));
    }
    if (friends_.empty()) {
        listView_->removeAllItems();
        cells_.clear();
        noFriendSign_->setVisible(true);
        return;
    }
    noFriendSign_->setVisible(false);
    std::sort(friends_.begin(), friends_.end(), compareFriends);
    fillRows();
}

void QYGameFriendsListLayer::fillRows() {
    for (std::size_t i = 0; i < friends_.size(); ++i) {
        QYGameFriendInfoModel* model = friends_[i].model.get();
        if (i < cells_.size()) {
            cells_[i]->setupCellWithModel(model);
            continue;
        }
        QYGameFriendCellNode* cell = QYGameFriendCellNode::createWithModel(model);
        if (cell == nullptr) {
            engine::log("QYGameFriendsListLayer: the row of friend %d cannot be built",
                        friends_[i].uid);
            return;  // row i of the view stays cells_[i]: no row after a gap
        }
        cell->setupYueBtnClickedCallback(yueCallback_);
        listView_->pushBackCustomItem(cell);
        cells_.emplace_back(cell);
    }
    while (cells_.size() > friends_.size()) {
        listView_->removeLastItem();
        cells_.pop_back();
    }
}
