#pragma once
// QYGameFriendsListLayer: the lobby's friends list — one row per friend,
// those who can be invited first (online, then in a fight, then other
// states, offline last; higher levels first within a state), an invite
// button on each online friend's row, and the inviter alert this layer owns.
//
// The rows follow QYUserData::gameFriends: on every full friend list from
// the server ("RAV_RefreshGameFriendList"; one that comes while the list is
// hidden is applied when it next shows), on showing when the server has
// reported online-state changes (QYUserData::isRefreshFriendList), and
// while shown every 2 seconds when it has. Rows are reused: a refresh creates rows
// only past the current count and removes only surplus rows from the end.
//
// Pressing a row's invite button sends the fight request, opens the inviter
// alert on that friend and holds incoming invitations back
// (QYPlayerData::isResponseInviterNotification) until the alert is gone.
// A friend's refusal ("RAV_RefuseInviteFlageGame") shows the refusal sign
// when it is for the friend in the shown alert; so do the account messages'
// other answers (not reachable, no answer, try later). Where the server
// speaks them (QYNetControl::speaksExtendedProtocol) the waiting alert can withdraw
// the invitation ("<#FIGHT_CANCEL#>").
//
// Friends made by code (docs/friends.md): the strip at the top shows this
// player's friend code (asked for when the list first shows on a proven
// connection), copies it or the page link to the clipboard, and makes a new
// one; the add row sends a typed code. The answers, a player who added this
// one and an ended friendship are toasts on the lobby, shown while the list
// is hidden too. A row's remove button asks with a confirming alert; the
// row goes when the server confirms ("RAV_FriendRemoved"), and an
// invitation waiting on that friend ends as a refusal.
//
// The notifications arrive on the receive thread; their observers read
// nothing of the layer there (the liveness watch is taken at registration)
// and queue the work for the main thread, where it runs only while the
// layer exists. Otherwise main thread only.

#include <string>
#include <vector>

#include "data/QYGameFriendInfoModel.h"
#include "engine/core/LifetimeToken.h"
#include "engine/core/RefPtr.h"
#include "friends/QYGameFriendCellNode.h"
#include "overlays/QYBaseLayer.h"

namespace engine {
class Button;
class ListView;
class Node;
class Sprite;
class Text;
class TextField;
}  // namespace engine
class QYFriendNews;
enum class TextId;
class QYGameInviterAlertLayer;

class QYGameFriendsListLayer : public QYBaseLayer {
  public:
    static constexpr const char* kTimerUpdateFriends = "DF_QYGFLL_SCHEDULE_NAME_updateFriends";
    static constexpr float kUpdateInterval = 2.0f;
    static constexpr int kInviterAlertZOrder = 100;
    /// Toasts' lower edge above the screen's.
    static constexpr float kToastBottom = 190.0f;

    /// The toast's words for an answer to an addition.
    static std::string addAnswerText(int result, int uid);

    /// One friend as the list sorts it: the state and level are read once,
    /// before sorting, so that a record the receive thread changes meanwhile
    /// cannot make the order contradict itself.
    struct FriendEntry {
        int uid = 0;
        engine::RefPtr<QYGameFriendInfoModel> model;
        int onlineState = 0;
        int level = 0;
    };
    /// The list's order: true when `a` goes before `b`.
    static bool compareFriends(const FriendEntry& a, const FriendEntry& b);

    static QYGameFriendsListLayer* create();

    /// Rebuilds the rows from QYUserData::gameFriends.
    void refreshFriendList();
    /// Main thread (the observers queue them there).
    void refreshGameFriendListObserverFunc(engine::Ref* object);
    /// `object` is the text of the refusing friend's uid.
    void receiveFriendRefuseFightObserverFunc(engine::Ref* object);
    /// The friend accepted (true: agreed sign) or not (refused sign); the
    /// alert hides 0.3 s later.
    void hideInviterAlertLayerWithState(bool agreed);

    // --- parts, for the lobby, tests and the autoplayer ---
    QYGameInviterAlertLayer* getInviterAlert() const { return inviterAlert_; }
    engine::ListView* getListView() const { return listView_; }
    engine::Sprite* getNoFriendSign() const { return noFriendSign_; }
    const std::vector<engine::RefPtr<QYGameFriendCellNode>>& getCells() const { return cells_; }
    const std::vector<FriendEntry>& getFriendEntries() const { return friends_; }
    engine::Text* getFriendCodeText() const { return codeText_; }
    engine::Text* getFriendLinkText() const { return linkText_; }
    engine::Button* getCopyCodeButton() const { return copyCodeButton_; }
    engine::Button* getCopyLinkButton() const { return copyLinkButton_; }
    engine::Button* getNewCodeButton() const { return newCodeButton_; }
    engine::Button* getAddButton() const { return addButton_; }
    engine::TextField* getAddField() const { return addField_; }

    /// Sends the typed code (the add button, Enter); a code that is not
    /// eight letters long is a toast instead.
    void addTypedFriend();
    /// The row's remove button: the confirming alert, then the request.
    void askToRemove(int uid);

  protected:
    QYGameFriendsListLayer() = default;
    ~QYGameFriendsListLayer() override;
    /// initYueCallback, initUI, registerNotification.
    bool baseInit();
    void initYueCallback();
    bool initUI();
    void registerNotification();

    void layerWillAppear() override;
    void layerDidDisappear() override;

  private:
    bool initCodeStrip();
    void registerFriendNews();
    void showCode(const std::string& code, const std::string& link);
    void copy(const std::string& text, TextId copied, TextId notCopied);
    void friendRemoved(int uid);
    void toast(const std::string& text);
    void refreshIfFlagged();
    /// The friend's answer `sign` (an inviter alert's sign state) on the
    /// shown alert, when it shows that friend.
    void answerInvitation(int uid, int sign);
    void fillRows();

    engine::Node* root_ = nullptr;
    engine::Sprite* noFriendSign_ = nullptr;
    engine::Button* backButton_ = nullptr;
    engine::ListView* listView_ = nullptr;
    engine::Text* codeText_ = nullptr;
    engine::Text* linkText_ = nullptr;
    engine::Button* copyCodeButton_ = nullptr;
    engine::Button* copyLinkButton_ = nullptr;
    engine::Button* newCodeButton_ = nullptr;
    engine::Button* addButton_ = nullptr;
    engine::TextField* addField_ = nullptr;
    std::string code_;
    std::string link_;
    QYGameInviterAlertLayer* inviterAlert_ = nullptr;
    // The records are the friend table's; the handles keep each alive
    // while the list shows it, even if the table replaces it meanwhile.
    std::vector<FriendEntry> friends_;
    // Row i of the list view is cells_[i].
    std::vector<engine::RefPtr<QYGameFriendCellNode>> cells_;
    QYGameFriendCellNode::YueCallback yueCallback_;
    QYGameFriendCellNode::YueCallback removeCallback_;
    // A full list came while the list was hidden (see the observer).
    bool fullListPending_ = false;
    engine::LifetimeToken alive_;
};
