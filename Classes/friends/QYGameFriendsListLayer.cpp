/*
 * Runs the friends list: its rows, the strip for friend codes, and the alert shown while an
 * invitation waits for an answer. Notifications only queue work for the main thread, guarded by
 * alive_. A visible list then rebuilds from the shared friend table, while a hidden one sets
 * fullListPending_ and catches up in layerWillAppear. refreshFriendList copies and sorts the
 * friends, and fillRows reuses the existing rows, keeping cells_ in step with the list view. While
 * the list is shown, a timer also picks up changed online states.
 */
#include "friends/QYGameFriendsListLayer.h"

#include <algorithm>

#include "data/GameText.h"
#include "data/QYDataAccess.h"
#include "data/QYFriendNews.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/ListView.h"
#include "engine/ui/Text.h"
#include "engine/ui/TextField.h"
#include "friends/QYGameInviterAlertLayer.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "overlays/QYAlertUtil.h"
#include "overlays/QYToastUtil.h"
#include "services/QYMusicUtil.h"

namespace {

constexpr const char* kLayout = "csbFile/QYFriendsListLayer.csb";
constexpr float kAnswerSignSeconds = 0.3f;
constexpr const char* kFont = "fonts/DroidSansFallbackFull.ttf";
constexpr const char* kFallbackFont = "fonts/DejaVuSans.ttf";
constexpr float kFieldWidth = 354.0f;
constexpr float kFieldHeight = 60.0f;
// Also fixes where shownCode puts its dash and how much the input field accepts.
constexpr std::size_t kCodeLetters = 8;

// The code alphabet: no I, O, 0 or 1 (docs/accounts.md, "Codes").
bool inCodeAlphabet(char32_t c) {
    // Small letters count as their capitals, so 'b' passes and 'i' fails like 'I'. Only this local
    // copy is changed; the field keeps what was typed.
    if (c >= 'a' && c <= 'z') {
        c = c - 'a' + 'A';
    }
    // Leaves 24 letters and 8 digits, 32 characters in all.
    return (c >= 'A' && c <= 'Z' && c != 'I' && c != 'O') || (c >= '2' && c <= '9');
}

// "ABCD-EFGH": easier to read out and type back.
std::string shownCode(const std::string& code) {
    // A code of another length is shown as it came, since the middle is only known for eight
    // letters.
    if (code.size() != kCodeLetters) {
        return code;
    }
    return code.substr(0, kCodeLetters / 2) + "-" + code.substr(kCodeLetters / 2);
}

void click() {
    QYMusicUtil::getInstrins()->playEffic(0);
}

}  // namespace

// Gives the toast for the server's answer to an addition. Only the success text carries the uid. A
// number outside the enum, such as 6, falls back to the general failure text, so an unfamiliar
// answer still tells the player something.
std::string QYGameFriendsListLayer::addAnswerText(int result, int uid) {
    switch (result) {
        case QYFriendNews::kAdded:
            return gametext::format(TextId::FriendAdded, uid);
        case QYFriendNews::kUnknown:
            return gametext::text(TextId::FriendCodeUnknown);
        case QYFriendNews::kAlready:
            return gametext::text(TextId::FriendAlready);
        case QYFriendNews::kSelf:
            return gametext::text(TextId::FriendCodeOwn);
        case QYFriendNews::kLimit:
            return gametext::text(TextId::FriendTooManyTries);
        case QYFriendNews::kFull:
            return gametext::text(TextId::FriendListFull);
        default:
            return gametext::text(TextId::FriendNotAdded);
    }
}

QYGameFriendsListLayer* QYGameFriendsListLayer::create() {
    auto* layer = new QYGameFriendsListLayer();
    // baseInit runs only if init succeeded.
    return engine::autoreleased(layer, layer->init() && layer->baseInit());
}

QYGameFriendsListLayer::~QYGameFriendsListLayer() {
    engine::log("~QYGameFriendsListLayer");
    // The timer and the observers hold a bare pointer to this layer, so both are taken away before
    // the members go.
    unscheduleAllCallbacks();
    engine::NotificationCenter::getInstance().removeAllObservers(this);
}

bool QYGameFriendsListLayer::baseInit() {
    // Observers are registered last, once initUI has found every node, so no handler can meet a
    // null pointer. The row callbacks may be made before the alert exists, because they read
    // inviterAlert_ only when a button is clicked.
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
        // Set before the alert is shown, so that it opens already knowing which answers this
        // server can give.
        inviterAlert_->setupExtendedAnswers(QYNetControl::speaksExtendedProtocol());
        inviterAlert_->showAlertWithUserInfo(invited.get());
        // Other players' invitations stay off while this one is pending. The disappear callback
        // installed in initUI turns them on again, so every path that ends the invitation has to
        // hide the alert.
        QYPlayerData::isResponseInviterNotification = false;
    };
    // Nothing is removed here; the request goes out only after the player confirms the alert.
    removeCallback_ = [this](int uid) {
        click();
        askToRemove(uid);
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
    // Runs before the layout is attached, so a missing strip node makes the whole list fail to
    // build.
    if (!initCodeStrip()) {
        return false;
    }
    listView_->setScrollBarOpacity(0);
    backButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil::getInstrins()->playEffic(0);
        // Back hides the list and keeps it, so its rows can be reused the next time it shows.
        setVisible(false);
    });
    addChild(root_);

    // Has to be installed before the first setVisible(false) below, which relies on it. It
    // captures nothing, since it touches only process-wide state.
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

bool QYGameFriendsListLayer::initCodeStrip() {
    using engine::LayoutLoader;
    codeText_ = LayoutLoader::findChild<engine::Text>(root_, "txt_friendCode");
    linkText_ = LayoutLoader::findChild<engine::Text>(root_, "txt_friendLink");
    copyCodeButton_ = LayoutLoader::findChild<engine::Button>(root_, "btn_copyCode");
    copyLinkButton_ = LayoutLoader::findChild<engine::Button>(root_, "btn_copyLink");
    newCodeButton_ = LayoutLoader::findChild<engine::Button>(root_, "btn_newCode");
    addButton_ = LayoutLoader::findChild<engine::Button>(root_, "btn_addFriend");
    engine::Node* fieldHolder = LayoutLoader::findChild(root_, "s_addField", "n_addField");
    // The title is optional: without it the strip still works, so it is left out of the check
    // below.
    if (auto* title = LayoutLoader::findChild<engine::Text>(root_, "txt_codeTitle")) {
        title->setString(gametext::text(TextId::FriendCodeTitle));
    }
    if (codeText_ == nullptr || linkText_ == nullptr || copyCodeButton_ == nullptr ||
        copyLinkButton_ == nullptr || newCodeButton_ == nullptr || addButton_ == nullptr ||
        fieldHolder == nullptr) {
        engine::log("%s: the friend code strip cannot be built without its nodes", kLayout);
        return false;
    }
    engine::TextStyle style;
    style.fontFile = kFont;
    style.fallbackFontFile = kFallbackFont;
    style.fontSize = 34.0f;
    style.color = engine::Color4B{90, 60, 40, 255};
    addField_ = engine::TextField::create(gametext::text(TextId::FriendCodePlaceholder), style,
                                          {kFieldWidth, kFieldHeight});
    addField_->setName("field_friendCode");
    addField_->setAnchorPoint(engine::Vec2(0.0f, 0.5f));
    // Eight letters and the dashes or spaces a person types between them.
    addField_->setMaxLength(kCodeLetters + 2);
    // Dashes and spaces pass so that a code can be typed as it is shown: "ABCD-EFGH" has 9
    // characters, within the limit of 10. Other characters outside the code alphabet are refused.
    addField_->setCharacterFilter(
        [](char32_t c) { return inCodeAlphabet(c) || c == '-' || c == ' '; });
    // Submitting the field and pressing the add button share one path.
    addField_->setSubmitCallback([this](engine::TextField*) { addTypedFriend(); });
    fieldHolder->addChild(addField_);

    copyCodeButton_->addClickEventListener([this](engine::Widget*) {
        click();
        copy(code_, TextId::FriendCodeCopied, TextId::FriendCodeNotCopied);
    });
    copyLinkButton_->addClickEventListener([this](engine::Widget*) {
        click();
        copy(link_, TextId::FriendLinkCopied, TextId::FriendLinkNotCopied);
    });
    newCodeButton_->addClickEventListener([this](engine::Widget*) {
        click();
        if (!QYNetControl::speaksExtendedProtocol()) {
            toast(gametext::text(TextId::FriendNotConnected));
            return;
        }
        // Marks the code as on its way; the server's kFriendCode news replaces it through
        // showCode.
        codeText_->setString("…");
        QYNetControl::requestFriendCode(true);
    });
    addButton_->addClickEventListener([this](engine::Widget*) {
        click();
        addTypedFriend();
    });
    // Puts the strip in its state without a code: copying disabled and the link button hidden. It
    // comes last because showCode uses the nodes checked above.
    showCode("", "");
    return true;
}

void QYGameFriendsListLayer::registerFriendNews() {
    auto& center = engine::NotificationCenter::getInstance();
    const engine::LifetimeToken::Watch alive = alive_.watch();
    // Registers one kind of friend news. The handler is a plain function pointer, so it cannot
    // capture anything and gets the layer as `self`, after the liveness check has passed. `on`
    // captures by reference but is used only within this function; the observer it stores captures
    // by value.
    auto on = [&](const char* name,
                  void (*then)(QYGameFriendsListLayer*, const QYFriendNews::Fields&)) {
        center.addObserver(this, name, [this, alive, then](engine::Ref* object) {
            auto* news = dynamic_cast<QYFriendNews*>(object);
            // Covers a notification without an object as well as one of another type.
            if (news == nullptr) {
                return;
            }
            // The fields are copied into the queued work, so it does not depend on the news object
            // living until the main thread runs it.
            engine::runOnMainThreadIfAlive(
                alive, [this, then, fields = news->get()] { then(this, fields); });
        });
    };
    on(notifications::kFriendCode, [](QYGameFriendsListLayer* self, const QYFriendNews::Fields& n) {
        self->showCode(n.code, n.link);
    });
    on(notifications::kAddFriendAnswer,
       [](QYGameFriendsListLayer* self, const QYFriendNews::Fields& n) {
           // The field is emptied only on success; after any other answer the typed code stays,
           // ready to be corrected.
           if (n.result == QYFriendNews::kAdded) {
               self->addField_->setString("");
           }
           self->toast(addAnswerText(n.result, n.uid));
       });
    on(notifications::kBefriended, [](QYGameFriendsListLayer* self, const QYFriendNews::Fields& n) {
        // Without a name the uid stands in, so uid 42 is announced as "ID 42".
        self->toast((n.name.empty() ? "ID " + std::to_string(n.uid) : n.name) +
                    gametext::text(TextId::FriendBefriendedBy));
    });
    on(notifications::kFriendRemoved,
       [](QYGameFriendsListLayer* self, const QYFriendNews::Fields& n) {
           self->friendRemoved(n.uid);
       });
}

void QYGameFriendsListLayer::showCode(const std::string& code, const std::string& link) {
    // layerWillAppear passes these very members by reference; assigning a string to itself leaves
    // it unchanged. The code is stored without the dash, so copying yields the plain eight
    // letters.
    code_ = code;
    link_ = link;
    const bool extended = QYNetControl::speaksExtendedProtocol();
    // Three cases: "ABCDEFGH" shows as "ABCD-EFGH"; no code yet shows "…" if the connection speaks
    // the extended protocol, since an answer can still come; otherwise "—", as none is expected.
    codeText_->setString(!code.empty() ? shownCode(code) : extended ? "…" : "—");
    linkText_->setString(link);
    copyCodeButton_->setEnabled(!code.empty());
    copyLinkButton_->setVisible(!link.empty());
}

void QYGameFriendsListLayer::copy(const std::string& text, TextId copied, TextId notCopied) {
    if (text.empty()) {
        return;
    }
    // Copying can fail, and that text then asks the player to write the code or link down by hand.
    const bool done = engine::Director::getInstance().getClipboard().copy(text);
    toast(gametext::text(done ? copied : notCopied));
}

void QYGameFriendsListLayer::addTypedFriend() {
    // Input focus is given up first, whatever the outcome.
    addField_->blur();
    if (!QYNetControl::speaksExtendedProtocol()) {
        toast(gametext::text(TextId::FriendNotConnected));
        return;
    }
    // A false result is taken as text that does not make a full code and brings the length hint.
    // When the request is accepted nothing is shown yet; the toast comes with the server's
    // kAddFriendAnswer.
    if (!QYNetControl::requestAddFriend(addField_->getString())) {
        toast(gametext::text(TextId::FriendCodeLength));
    }
}

void QYGameFriendsListLayer::askToRemove(int uid) {
    // The alert goes on the parent when there is one, so it does not depend on the list staying
    // visible. The confirmation captures just the uid and not the layer, for the same reason.
    engine::Node* parent = getParent() != nullptr ? getParent() : this;
    QYAlertUtil::makeAlertOfRemoveFriend(parent, [uid] { QYNetControl::requestRemoveFriend(uid); });
}

// The friend table lost it already (the dispatcher); the rows follow, and
// an invitation waiting on that friend will never be answered.
void QYGameFriendsListLayer::friendRemoved(int uid) {
    // Has no effect unless the alert is open for this very friend.
    answerInvitation(uid, QYGameInviterAlertLayer::kSignRefused);
    if (isVisible()) {
        refreshFriendList();
    } else {
        fullListPending_ = true;
    }
}

void QYGameFriendsListLayer::toast(const std::string& text) {
    // Hiding the list must not hide its messages, so they too go on the parent when there is one.
    engine::Node* parent = getParent() != nullptr ? getParent() : this;
    QYToastUtil::makeTextToast(parent, text, kToastBottom);
}

void QYGameFriendsListLayer::registerNotification() {
    auto& center = engine::NotificationCenter::getInstance();
    // Clearing first lets this run again without doubling any observer. It also drops the friend
    // news observers, which is why registerFriendNews is called after it, at the end.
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
    // One observer per kind of answer; `sign` is captured by value, so each keeps its own after
    // the loop has ended.
    for (const Answer& answer : kAnswers) {
        center.addObserver(this, answer.name,
                           [this, alive, sign = answer.sign](engine::Ref* object) {
                               auto* text = dynamic_cast<engine::TextObject*>(object);
                               if (text == nullptr) {
                                   return;
                               }
                               // The uid is read while the notification is being delivered, so
                               // only two ints travel to the main thread and the text object need
                               // not be kept.
                               const int uid = text->intValue();
                               engine::runOnMainThreadIfAlive(
                                   alive, [this, uid, sign] { answerInvitation(uid, sign); });
                           });
    }
    registerFriendNews();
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
        // Acts at once instead of queueing, so it belongs on the main thread.
        answerInvitation(text->intValue(), QYGameInviterAlertLayer::kSignRefused);
    }
}

void QYGameFriendsListLayer::answerInvitation(int uid, int sign) {
    // Drops late answers: if the alert now shows friend 9, an answer from friend 7 must not change
    // it. An answer after the alert was closed is dropped too.
    if (!inviterAlert_->isVisible() || inviterAlert_->getFriendUid() != uid) {
        return;
    }
    inviterAlert_->showAnswer(sign);
}

void QYGameFriendsListLayer::hideInviterAlertLayerWithState(bool agreed) {
    // Applies to whichever friend the alert shows. The short delay leaves the sign on screen for a
    // moment before the alert goes.
    inviterAlert_->setupSignState(agreed ? QYGameInviterAlertLayer::kSignAgreed
                                         : QYGameInviterAlertLayer::kSignRefused);
    inviterAlert_->hideAlertWithDelay(kAnswerSignSeconds);
}

// --- showing ------------------------------------------------------------------

void QYGameFriendsListLayer::layerWillAppear() {
    // Removes a timer left from an earlier appearance, so that a repeated call cannot leave two
    // running.
    unschedule(kTimerUpdateFriends);
    // The code is the same, but the connection may have changed since it was last drawn, and with
    // it the choice between "…" and "—".
    showCode(code_, link_);
    QYNetControl::requestFriendCode(false);
    // Taken before the test, so that a rebuild for either reason also uses up the flag. Otherwise
    // the first timer tick could rebuild the same list again.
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
    // Keeps a hidden field from holding on to the input focus.
    addField_->blur();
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
    // Online friends come first, then those in a fight, and offline ones last although their state
    // 0 is the smallest number. Higher levels lead within a state: online Lv.3, in a fight Lv.9,
    // offline Lv.20 is a sorted list. Two friends with equal state and level return false both
    // ways, as std::sort requires, and their order is then unspecified.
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
            // Sorting uses these copies and not the live records. The receive thread may change a
            // record at any time, and a comparison whose answers shift during std::sort would be
            // undefined behaviour.
            entry.uid = model->getUid();
            entry.onlineState = model->getOnlineState();
            entry.level = model->getLevel();
        }
        // The loop walks a private copy of the table's handles, so moving one out takes nothing
        // from the table.
        entry.model = std::move(model);
        friends_.push_back(std::move(entry));
    }
    if (friends_.empty()) {
        // The view and cells_ are emptied together, as fillRows expects them to have the same
        // length.
        listView_->removeAllItems();
        cells_.clear();
        noFriendSign_->setVisible(true);
        return;
    }
    noFriendSign_->setVisible(false);
    std::sort(friends_.begin(), friends_.end(), compareFriends);
    fillRows();
}

// Matches the rows to the sorted friends by position. With 3 rows and 5 friends, rows 0 to 2 are
// refilled and two are made; with 5 rows and 3 friends, three are refilled and the last two
// dropped. Refilling spares the cost of building a row each time the order changes.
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
        // Only new rows need the callbacks; a refilled row keeps them and reports its new friend's
        // id.
        cell->setupYueBtnClickedCallback(yueCallback_);
        cell->setupRemoveBtnClickedCallback(removeCallback_);
        listView_->pushBackCustomItem(cell);
        cells_.emplace_back(cell);
    }
    // Surplus rows leave from the end of both containers, so the remaining indices still agree.
    // The early return above can skip this, because at that point there are no more rows than
    // friends.
    while (cells_.size() > friends_.size()) {
        listView_->removeLastItem();
        cells_.pop_back();
    }
}
