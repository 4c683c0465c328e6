#pragma once
// StartGameScene: the lobby, the game's first scene (tag 5000, by which
// GameApp recognises it).
//
// On creation it connects and logs in, asks for the profile, the friends
// and the number of players online, and starts the lobby music. From here
// the player starts a random match, reads the rules, switches sound or
// leaves the game.
//
// Random match, as a state machine on named one-shot timers of the scene:
//   idle --match--> matching: a delay d of 1, 2 or 3 s is drawn; the cancel
//   button works until d, when the request goes out and cancel is disabled;
//   --opponent--> the match-success overlay shows both players; 5 s later
//   the single-player match replaces the lobby. Back to idle: cancel, no
//   opponent within d + 10 s (match-failed alert), the disconnect alert's
//   confirm, a background stay of more than 6 s while the overlay shows, or
//   no connection when the 5 s are over.
//
// Logins that keep failing the same quick way (QYLoginBackoff) are retried
// by the lobby itself at growing intervals instead of showing the
// disconnect alert each time; a disconnect alert raised by a button during
// a wait does not cut it short. After the last interval the alert shows,
// and its button retries at once.
//
// Server notifications arrive on the receive thread; every observer hands
// its work to the main thread and that work is dropped if the lobby is gone
// by then. The background and foreground notifications come on the main
// thread (GameApp).
//
// Friend fights: the friends button opens the friends list (z-order 8). A
// friend's invitation shows an invitee alert (z-order 9900) unless a random
// match or an own invitation is pending; its answer goes to the server. When
// the server starts a fight with a friend, the friend becomes the opponent
// and 0.6 s later ("DF_SCHEDULE_NAME_FRIEND_PK_GotoGame") the friend-fight
// scene replaces the lobby, from whatever state the lobby is in.
//
// The card carousel stands right above the layout root; a tap opens the
// card page (z-order 9), which a card draw's look button also reaches
// through createWithShowCardInfo.
//
// Main thread only, except where a member says otherwise.

#include <functional>
#include <memory>
#include <string>

#include "engine/core/LifetimeToken.h"
#include "engine/scene/Scene.h"

namespace engine {
class Button;
class Node;
class Text;
}  // namespace engine
class MatchSuccessLayer;
class QYAccountLayer;
class QYGameFriendsListLayer;
class QYGameRulesLayer;
class QYNiangCardInfoLayer;
class QYVovodOvuvEhowLayer;
class QYUserInfoModel;

class StartGameScene : public engine::Scene {
  public:
    static constexpr int kSceneTag = 5000;
    static constexpr int kMatchSuccessZOrder = 10;
    static constexpr int kCardInfoZOrder = 9;
    static constexpr int kRulesZOrder = 8;
    static constexpr int kFriendsListZOrder = 8;
    static constexpr int kAccountZOrder = 8;
    /// Seconds between the opponent's arrival and the match.
    static constexpr float kGotoGameDelay = 5.0f;
    /// Seconds after the request without an opponent before giving up.
    static constexpr float kMatchTimeOut = 10.0f;
    /// A background stay longer than this loses a shown match.
    static constexpr int kLongBackgroundSeconds = 6;

    // Timer names.
    static constexpr const char* kTimerDisableCancelMatch = "DF_SCHEDULE_NAME_DisableCancelMatch";
    static constexpr const char* kTimerSendMatch = "DF_SCHEDULE_NAME_SendMatch";
    static constexpr const char* kTimerWaitPlayerInfo = "DF_SCHEDULE_SGS_Wait_playerInfoOfMatch";
    static constexpr const char* kTimerGotoGame = "DF_SCHEDULE_NAME_GotoGame";
    static constexpr const char* kTimerReconnect = "DF_SCHEDULE_NAME_SGS_reconnect";
    /// The retry of a login back-off (QYLoginBackoff).
    static constexpr const char* kTimerLoginBackoff = "DF_SCHEDULE_NAME_SGS_loginBackoff";
    static constexpr const char* kTimerFriendPKGotoGame = "DF_SCHEDULE_NAME_FRIEND_PK_GotoGame";
    /// The online count asked again after presence changes, once per burst.
    static constexpr const char* kTimerOnlineRefresh = "SGS_onlineRefresh";
    static constexpr float kOnlineRefreshDelay = 0.5f;
    /// Seconds between the start of a friend fight and its scene.
    static constexpr float kFriendPKGotoGameDelay = 0.6f;

    /// A new lobby under deferred release; null (logged) when its layout
    /// cannot be loaded.
    static StartGameScene* create();
    /// A new lobby with the page of card `cardIndex` + 1 open (the way back
    /// from a card draw).
    static StartGameScene* createWithShowCardInfo(int cardIndex);
    /// Shows the card page on card `cardIndex` (clamped to 0–9), or hides it.
    void setupCardInfoLayerVisible(bool visible, int cardIndex);

    /// The delay d of a random match for the random number x in [0, 1]:
    /// ((int)(x × 10)) mod 3 + 1 seconds.
    static float matchDelayForRandom(float x);

    void baseInit();
    void initUI();
    void registerNotification();
    void initScheduler();
    /// Rebuilds the lobby's state after a new login (GameApp).
    void resetScene();
    void gameMatch(bool start);
    void refreshUserInfo();
    void matchSuccessInfo(QYUserInfoModel* opponent);
    void gotoRandomMatchGame(float delay);
    /// Asks the server for the online count after kOnlineRefreshDelay (one
    /// question for every call within it).
    void scheduleOnlineRefresh();
    /// The lobby's language switch: the other language from now on (and at
    /// the next start: the `language` setting), on a new lobby.
    void switchLanguage();
    void onEnter() override;

    // Observers, registered in this order by registerNotification. The
    // server ones run on the main thread (registerNotification moves them
    // there); the lifecycle ones are posted on the main thread.
    void disConnectObserverFunc(engine::Ref* object);
    void refreshUserInfoObserverFunc(engine::Ref* object);
    void refreshOnlineNumberObserverFunc(engine::Ref* object);
    void friendPresenceObserverFunc(engine::Ref* object);
    void receiveFriendFightInvitationObserverFunc(engine::Ref* object);
    void receiveGoToFriendFightGameObserverFunc(engine::Ref* object);
    void getPlayerInfoWithMatchObserverFunc(engine::Ref* object);
    void appDidEnterBackgroundObserverFunc(engine::Ref* object);
    void appWillEnterForegroundObserverFunc(engine::Ref* object);

    /// Called when the disconnect alert's retry could not connect (the
    /// desktop program ends there). Empty by default.
    void setupReconnectFailedCallback(std::function<void()> callback) {
        reconnectFailedCallback = std::move(callback);
    }

    // State, for the program around the lobby and for tests.
    bool getIsMatching() const { return isMatching; }
    bool getIsAllowDisconnectAlert() const { return isAllowDisconnectAlert; }
    int getEnterBackgroundTime() const { return enterBackgroundTime; }
    bool getIsLongBackground() const { return isLongBackground; }
    bool getIsShowedMatchFailAlert() const { return isShowedMatchFailAlert; }
    MatchSuccessLayer* getMatchSuccessLayer() const { return matchSuccessLayer; }
    QYGameRulesLayer* getRulesLayer() const { return rulesLayer; }
    QYGameFriendsListLayer* getFriendsListLayer() const { return friendsListLayer; }
    QYAccountLayer* getAccountLayer() const { return accountLayer; }
    QYVovodOvuvEhowLayer* getCardCarousel() const { return cardCarousel; }
    QYNiangCardInfoLayer* getCardInfoLayer() const { return cardInfoLayer; }

  protected:
    StartGameScene();
    ~StartGameScene() override;

  private:
    bool loadLayout();
    /// Connects and logs in unless connected; true when the login went out
    /// (or a connection existed).
    bool connectServer();
    void sendLobbyRequests();
    void removeMatchTimers();
    void updateSoundButton();
    void reconnectA();
    void reconnectB();
    void retryAfterBackoff();
    /// The account overlay's link code was confirmed: a new login with it.
    void reloginWithLinkCode();
    /// The server sent this device away: its alert, once per stop.
    void showSignedOutHere();
    void foregroundCheck(int diff);
    void showMatchFailAlertOfTimeOut();
    /// The lobby carousel's tap: the page of that card (not while matching).
    void cardClicked(int index);
    void enterRandomMatchGame();
    /// Receive thread: copies the friend whose uid `object` holds into the
    /// opponent; false when it is not a friend (the fight is then ignored).
    static bool takeFriendAsOpponent(engine::Ref* object);
    void enterFriendFightGame();

    // Layout nodes (owned by the node tree).
    engine::Node* rootNode = nullptr;
    engine::Button* backButton = nullptr;
    engine::Button* rulesButton = nullptr;
    engine::Button* languageButton = nullptr;
    engine::Button* friendsButton = nullptr;
    engine::Button* accountButton = nullptr;
    engine::Button* soundButton = nullptr;
    engine::Button* matchButton = nullptr;
    engine::Button* cancelMatchButton = nullptr;
    engine::Text* onlineNumberText = nullptr;
    // Overlays (owned by the node tree). The card carousel and the card page
    // follow the match-success overlay, the friends list the rules overlay.
    MatchSuccessLayer* matchSuccessLayer = nullptr;
    QYVovodOvuvEhowLayer* cardCarousel = nullptr;
    QYNiangCardInfoLayer* cardInfoLayer = nullptr;
    QYGameRulesLayer* rulesLayer = nullptr;
    QYGameFriendsListLayer* friendsListLayer = nullptr;
    QYAccountLayer* accountLayer = nullptr;

    bool isMatching = false;
    bool isAllowDisconnectAlert = true;
    int enterBackgroundTime = 0;
    bool isRecordBackgroundTime = true;
    bool isShowedMatchFailAlert = false;
    bool isLongBackground = false;
    bool isShowedSignedOutAlert = false;
    bool isReloginAfterRefusedLink = false;

    std::function<void()> reconnectFailedCallback;
    /// Expires with the lobby: work queued for the main thread checks it.
    engine::LifetimeToken lifeToken;
};
