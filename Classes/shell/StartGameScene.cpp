/*
 * Runs the lobby: it connects to the server, opens the overlays, finds an opponent and hands over
 * to a match scene. create() loads the layout and builds the overlays, then wires the buttons,
 * registers observers and connects, in that order. After that control comes from button taps,
 * named timers and notifications; the server's are queued for the main thread. isMatching tells
 * whether a random match is being sought and blocks several buttons; isAllowDisconnectAlert
 * decides whether the next lost connection may raise an alert.
 */
#include "shell/StartGameScene.h"

#include <cstdio>

#include "board/BoardRandom.h"
#include "cards/QYNiangCardInfoLayer.h"
#include "cards/QYVovodOvuvEhowLayer.h"
#include "data/GameSettings.h"
#include "data/GameText.h"
#include "data/QYDataAccess.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/LifetimeToken.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/core/TextObject.h"
#include "engine/image/TextureCache.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/store/KeyValueStore.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "friends/QYGameFriendsListLayer.h"
#include "friends/QYGameInviteeAlertLayer.h"
#include "match/GamePKScene.h"
#include "match/GameScene.h"
#include "match/MatchSuccessLayer.h"
#include "net/AccountLogin.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "overlays/QYAlertUtil.h"
#include "services/QYGameHelpUtil.h"
#include "services/QYHelpTools.h"
#include "services/QYMusicUtil.h"
#include "services/QYWebImageUtil.h"
#include "shell/QYAccountLayer.h"
#include "shell/QYGameRulesLayer.h"

namespace {

constexpr const char* kLayout = "csbFile/StartGameLayer.csb";
constexpr const char* kMusicOn = "images/mms_btn_music_on.png";
constexpr const char* kMusicOff = "images/mms_btn_music_off.png";
constexpr int kClickEffect = 0;
constexpr int kLobbyMusic = 1;

void click() {
    QYMusicUtil::getInstrins()->playEffic(kClickEffect);
}

}  // namespace

// --- creation ---------------------------------------------------------------

StartGameScene::StartGameScene() {
    setTag(kSceneTag);
}

// Timers and observers go first, since their callbacks hold a bare pointer to this scene.
StartGameScene::~StartGameScene() {
    engine::log("~StartGameScene 析构");
    unscheduleAllCallbacks();
    engine::NotificationCenter::getInstance().removeAllObservers(this);
    QYMusicUtil::getInstrins()->stopAllMusicAndEffect();
}

StartGameScene* StartGameScene::create() {
    auto* scene = new StartGameScene();
    // baseInit() uses the widgets and overlays without null checks, so it runs just for a scene
    // whose loadLayout() found every one of them. It also connects, which a failed lobby must not
    // do.
    bool ok = scene->init() && scene->loadLayout();
    if (ok) {
        scene->baseInit();
    }
    return engine::autoreleased(scene, ok);
}

StartGameScene* StartGameScene::createWithShowCardInfo(int cardIndex) {
    StartGameScene* scene = create();
    if (scene != nullptr) {
        scene->setupCardInfoLayerVisible(true, cardIndex);
    }
    return scene;
}

void StartGameScene::setupCardInfoLayerVisible(bool visible, int cardIndex) {
    if (visible) {
        cardInfoLayer->setupCardSelectedIndex(cardIndex, true);
    }
    cardInfoLayer->setVisible(visible);
}

bool StartGameScene::loadLayout() {
    rootNode = engine::LayoutLoader::createNode(kLayout);
    if (rootNode == nullptr) {
        engine::log("StartGameScene: the lobby layout %s cannot be loaded", kLayout);
        return false;
    }
    // Failures are collected, not returned at once: each lookup still runs, and a single missing
    // button, text or overlay makes the result false.
    bool complete = true;
    auto button = [&](const char* name) {
        auto* found = engine::LayoutLoader::findChild<engine::Button>(rootNode, name);
        complete = complete && found != nullptr;
        return found;
    };
    backButton = button("btn_back");
    soundButton = button("btn_sound");
    rulesButton = button("btn_rules");
    languageButton = button("btn_language");
    friendsButton = button("btn_friends");
    accountButton = button("btn_account");
    matchButton = button("btn_match");
    cancelMatchButton = button("btn_nomatch");
    onlineNumberText = engine::LayoutLoader::findChild<engine::Text>(rootNode, "txt_onlineNumber");
    complete = complete && onlineNumberText != nullptr;
    // The overlays are built here but join the node tree in initUI(), so a failed build leaves
    // none of them on a scene.
    matchSuccessLayer = MatchSuccessLayer::create();
    cardCarousel = QYVovodOvuvEhowLayer::create();
    cardInfoLayer = QYNiangCardInfoLayer::create();
    rulesLayer = QYGameRulesLayer::create();
    friendsListLayer = QYGameFriendsListLayer::create();
    accountLayer = QYAccountLayer::create();
    if (matchSuccessLayer == nullptr || cardCarousel == nullptr || cardInfoLayer == nullptr ||
        rulesLayer == nullptr || friendsListLayer == nullptr || accountLayer == nullptr) {
        engine::log("StartGameScene: an overlay of the lobby cannot be built");
        complete = false;
    }
    return complete;
}

void StartGameScene::baseInit() {
    initUI();
    // Observers are in place before the connection is tried, so that a loss or an answer during
    // the login is not missed.
    registerNotification();
    engine::log("开始连接了   ==  %d", QYUserData::loginUid.load());
    connectServer();
    // The result of connectServer() is not used here; the requests depend on whether the
    // connection stands now. A failed login reaches disConnectObserverFunc() as a notification.
    if (QYNetControl::isConnect()) {
        sendLobbyRequests();
    }
    engine::log("是否连接成功 %d", QYNetControl::isConnect() ? 1 : 0);
    QYMusicUtil::getInstrins()->playBgSound(kLobbyMusic);
    initScheduler();
}

void StartGameScene::initUI() {
    updateSoundButton();
    friendsButton->setVisible(true);
    cancelMatchButton->setVisible(false);

    backButton->addClickEventListener([this](engine::Widget*) {
        click();
        QYMusicUtil::getInstrins()->endMusicUtil();
        // The lobby stops listening before it closes the connection: otherwise its own close could
        // come back as a lost connection, with an alert or a retry while the game is ending.
        unscheduleAllCallbacks();
        engine::NotificationCenter::getInstance().removeAllObservers(this);
        QYNetControl::closeConnect();
        if (QYGameHelpUtil* helper = QYGameHelpUtil::getInstance()) {
            helper->exitGame();
        }
    });
    soundButton->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil* music = QYMusicUtil::getInstrins();
        music->setSoundSwitch(!music->getSoundSwitch());
        // The switch is tested after the change, so turning the sound on is confirmed by a click
        // and turning it off is silent.
        if (music->getSoundSwitch()) {
            click();
        }
        updateSoundButton();
    });
    rulesButton->addClickEventListener([this](engine::Widget*) {
        // While an opponent is sought this tap does nothing, so no overlay covers the pending
        // match. The language, friends, account and card handlers have the same guard.
        if (isMatching) {
            return;
        }
        click();
        rulesLayer->setVisible(true);
    });
    languageButton->addClickEventListener([this](engine::Widget*) {
        if (isMatching) {
            return;
        }
        click();
        switchLanguage();
    });
    friendsButton->addClickEventListener([this](engine::Widget*) {
        if (isMatching) {
            return;
        }
        click();
        if (QYNetControl::isConnect()) {
            friendsListLayer->setVisible(true);
        } else {
            // This alert already tells of the missing connection, so the next loss reported is
            // swallowed instead of raising a second one; disConnectObserverFunc() then sets the
            // flag back.
            isAllowDisconnectAlert = false;
            QYAlertUtil::makeAlertOfDisconnect(this, [this] { reconnectA(); });
        }
    });
    accountButton->addClickEventListener([this](engine::Widget*) {
        if (isMatching) {
            return;
        }
        click();
        accountLayer->setVisible(true);
    });
    matchButton->addClickEventListener([this](engine::Widget*) {
        click();
        if (QYNetControl::isConnect()) {
            gameMatch(true);
        } else {
            isAllowDisconnectAlert = false;
            QYAlertUtil::makeAlertOfDisconnect(this, [this] { reconnectA(); });
        }
    });
    cancelMatchButton->addClickEventListener([this](engine::Widget*) {
        click();
        gameMatch(false);
    });

    addChild(rootNode);
    cardCarousel->setupClickedCallback([this](int index) { cardClicked(index); });
    addChild(cardCarousel);
    matchSuccessLayer->setVisible(false);
    addChild(matchSuccessLayer, kMatchSuccessZOrder);
    cardInfoLayer->setVisible(false);
    addChild(cardInfoLayer, kCardInfoZOrder);
    rulesLayer->setVisible(false);
    addChild(rulesLayer, kRulesZOrder);
    friendsListLayer->setVisible(false);
    addChild(friendsListLayer, kFriendsListZOrder);
    accountLayer->setVisible(false);
    accountLayer->setReloginCallback([this] { reloginWithLinkCode(); });
    addChild(accountLayer, kAccountZOrder);
}

void StartGameScene::initScheduler() {}

void StartGameScene::cardClicked(int index) {
    if (isMatching) {
        return;
    }
    engine::log("显示娘卡详情页");
    cardInfoLayer->setupCardSelectedIndex(index, true);
    cardInfoLayer->setVisible(true);
}

void StartGameScene::switchLanguage() {
    const Language next =
        gametext::language() == Language::Chinese ? Language::English : Language::Chinese;
    engine::log("StartGameScene: language %s", gametext::code(next));
    // The language must be applied before create() runs below, because overlays such as the
    // account layer set their words while they are built.
    gamesettings::applyLanguage(next);
    engine::KeyValueStore::getInstance().setString(gamesettings::kLanguage, gametext::code(next));
    // Every picture of the other language loads anew: a cached one would
    // keep its old text, and a label's picture has its own size.
    engine::TextureCache::getInstance().removeAllTextures();
    if (StartGameScene* lobby = StartGameScene::create()) {
        engine::Director::getInstance().replaceScene(lobby);
    }
}

void StartGameScene::updateSoundButton() {
    soundButton->loadTextureNormal(QYMusicUtil::getInstrins()->getSoundSwitch() ? kMusicOn
                                                                                : kMusicOff);
}

// --- connection -------------------------------------------------------------

bool StartGameScene::connectServer() {
    const ServerSettings& settings = ServerSettings::get();
    return QYNetControl::connectServerWithIp(settings.serverHost.c_str(), settings.serverPort,
                                             QYUserData::loginUid.load());
}

void StartGameScene::sendLobbyRequests() {
    QYNetControl::requestUserInfo();
    QYNetControl::requestGameFriendList();
    QYNetControl::requestOnlineNumber();
}

// Also drops the timer that enters the match, which gameMatch(false) leaves running; callers that
// call off a match already found need both. The friend fight, online refresh, reconnect and
// back-off timers are not touched.
void StartGameScene::removeMatchTimers() {
    unschedule(kTimerSendMatch);
    unschedule(kTimerDisableCancelMatch);
    unschedule(kTimerGotoGame);
    unschedule(kTimerWaitPlayerInfo);
}

// Confirm of the disconnect alert raised by a button (match, friends).
void StartGameScene::reconnectA() {
    if (isScheduled(kTimerLoginBackoff)) {
        // Logins are backing off: the button does not cut the wait short
        // (pressed again and again it would be the loop the wait prevents).
        engine::log("StartGameScene: the lobby logs in again when its back-off wait is over");
        removeMatchTimers();
        gameMatch(false);
        return;
    }
    // The player asked for this login, so it opens a new login round and lets the signed-out alert
    // show once more should the login be turned away too.
    QYNetControl::startLoginRound();
    isShowedSignedOutAlert = false;
    // Whether the login went out, not whether the connection still stands a
    // moment later: a server may drop it at once, and that loss comes as
    // "RAV_Disconnect" of its own.
    const bool connected = connectServer();
    if (connected) {
        isAllowDisconnectAlert = true;
    }
    sendLobbyRequests();
    removeMatchTimers();
    gameMatch(false);
    if (!connected && reconnectFailedCallback) {
        reconnectFailedCallback();
    }
}

// Confirm of the disconnect alert raised by a lost connection.
void StartGameScene::reconnectB() {
    // Unlike reconnectA(), this path gives up a running back-off wait and logs in at once; were
    // the timer left, it could start a further login if this one fails.
    unschedule(kTimerLoginBackoff);
    QYNetControl::startLoginRound();
    isShowedSignedOutAlert = false;
    removeMatchTimers();
    const bool connected = connectServer();  // as in reconnectA
    sendLobbyRequests();
    gameMatch(false);
    matchSuccessLayer->setVisible(false);
    friendsListLayer->setVisible(false);
    QYMusicUtil* music = QYMusicUtil::getInstrins();
    // The music may have been stopped when an opponent was found; it restarts only if none is
    // playing, so a running track is not begun again.
    if (!music->isBGSound()) {
        music->playBgSound(kLobbyMusic);
    }
    if (connected) {
        isAllowDisconnectAlert = true;
    } else if (reconnectFailedCallback) {
        reconnectFailedCallback();
    }
}

void StartGameScene::reloginWithLinkCode() {
    // Quietly: this close is not a lost connection.
    QYNetControl::setupNetworkNotificationSwitch(false);
    QYNetControl::closeConnect();
    // Switched on again before the new login, so that a failure of that login is reported as
    // usual.
    QYNetControl::setupNetworkNotificationSwitch(true);
    QYNetControl::startLoginRound();
    isShowedSignedOutAlert = false;
    if (connectServer()) {
        sendLobbyRequests();
        isAllowDisconnectAlert = true;
    }
}

void StartGameScene::showSignedOutHere() {
    // One alert for each stop: repeated losses while logins are stopped pass silently until an
    // ordinary loss or a new login by the player clears the flag.
    if (isShowedSignedOutAlert) {
        return;
    }
    isShowedSignedOutAlert = true;
    if (AccountLogin::stopReason() == AccountLogin::kSignedOut) {
        QYAlertUtil::makeAlertOfSignedOut(this, nullptr);
    } else {
        QYAlertUtil::makeAlertOfSignedInElsewhere(this, nullptr);
    }
}

// The lobby's own retry while logins back off; a failure to connect posts
// "RAV_Disconnect", which decides the next step.
void StartGameScene::retryAfterBackoff() {
    // The connection may have come back while the timer ran, for example through
    // foregroundCheck(); a second login is then not wanted.
    if (QYNetControl::isConnect()) {
        return;
    }
    removeMatchTimers();
    gameMatch(false);
    connectServer();
    if (QYNetControl::isConnect()) {
        sendLobbyRequests();
        isAllowDisconnectAlert = true;
    }
}

// --- random match -----------------------------------------------------------

float StartGameScene::matchDelayForRandom(float x) {
    // The first decimal of x picks 1, 2 or 3 seconds: 0.37 gives 3, 3 % 3 = 0, so 1 s; 0.58 gives
    // 5, 5 % 3 = 2, so 3 s. For x from 0 up to but not including 1, the digits 0, 3, 6 and 9 all
    // give 1 s, which makes it the likeliest.
    return static_cast<float>(static_cast<int>(x * 10) % 3 + 1);
}

void StartGameScene::gameMatch(bool start) {
    // Calls that change nothing end here. Cleanup paths rely on it: they call gameMatch(false)
    // without knowing whether a match was being sought, and a second start cannot set up the
    // timers twice.
    if (start == isMatching) {
        return;
    }
    isMatching = start;
    if (start) {
        // Read on the receive thread by the invitation observer: from here on friends' invitations
        // are dropped until the search ends.
        QYPlayerData::isResponseInviterNotification = false;
        matchButton->setVisible(false);
        cancelMatchButton->setVisible(true);
        cancelMatchButton->setEnabled(true);

        seedRandom();
        rand01();
        // One delay serves all three timers. With d = 2 the player can cancel for 2 s; then the
        // cancel button goes dead at the same moment as the request is sent, and the time-out
        // comes at 2 + kMatchTimeOut, so it is counted from the request.
        float d = matchDelayForRandom(rand01());
        engine::log("随机的时间是 %f", d);

        unschedule(kTimerDisableCancelMatch);
        scheduleOnce(
            kTimerDisableCancelMatch, [this](float) { cancelMatchButton->setEnabled(false); }, d);
        unschedule(kTimerSendMatch);
        scheduleOnce(
            kTimerSendMatch,
            [](float) {
                engine::log("发送获取自动匹配信息");
                QYNetControl::sendRandomMatch();
            },
            d);
        unschedule(kTimerWaitPlayerInfo);
        scheduleOnce(
            kTimerWaitPlayerInfo, [this](float) { showMatchFailAlertOfTimeOut(); },
            d + kMatchTimeOut);
        return;
    }
    QYPlayerData::isResponseInviterNotification = true;
    engine::log("取消 匹配");
    // Puts back what the start changed. The cancel button is enabled too, because its timer may
    // have switched it off before it was hidden.
    matchButton->setVisible(true);
    cancelMatchButton->setVisible(false);
    cancelMatchButton->setEnabled(true);
    matchSuccessLayer->setVisible(false);
    // "DF_SCHEDULE_NAME_GotoGame" stays: its action looks at isMatching.
    unschedule(kTimerSendMatch);
    unschedule(kTimerDisableCancelMatch);
    unschedule(kTimerWaitPlayerInfo);
}

void StartGameScene::showMatchFailAlertOfTimeOut() {
    gameMatch(false);
    QYAlertUtil::makeAlertOfMatchFail(this, [this] {
        engine::log("匹配超时(没有拿到服务器信息)");
        gameMatch(false);
        matchSuccessLayer->setVisible(false);
    });
}

void StartGameScene::matchSuccessInfo(QYUserInfoModel* opponent) {
    // The two players are filled in even for an answer that comes too late, but the layer is shown
    // just when the search still runs.
    matchSuccessLayer->setupMatchUserInfos(QYUserData::userInfo, opponent);
    if (!isMatching) {
        // Cancelled or timed out before the answer came.
        cancelMatchButton->setEnabled(true);
        return;
    }
    matchSuccessLayer->showLayerWithMatchSuccess([this] {
        // Forgets an earlier long stay in the background; only one that happens from now until the
        // timer fires can call off this match.
        isLongBackground = false;
        gotoRandomMatchGame(kGotoGameDelay);
        cancelMatchButton->setEnabled(true);
    });
}

void StartGameScene::gotoRandomMatchGame(float delay) {
    if (delay <= 0) {
        enterRandomMatchGame();
        return;
    }
    scheduleOnce(
        kTimerGotoGame,
        [this](float) {
            // Much can change during the wait, so the conditions are checked when the timer fires:
            // a cancel, a lost connection or a long stay in the background sends the player back
            // to the idle lobby instead of into a match.
            if (isMatching && QYNetControl::isConnect() && !isLongBackground) {
                engine::log("进入游戏");
                enterRandomMatchGame();
                return;
            }
            removeMatchTimers();
            gameMatch(false);
            matchSuccessLayer->setVisible(false);
        },
        delay);
}

void StartGameScene::enterRandomMatchGame() {
    GameScene* game = GameScene::createWithIconCount(QYPlayerData::difficultyLevel.load());
    if (game == nullptr) {
        engine::log("StartGameScene: the match scene cannot be built; the lobby stays");
        removeMatchTimers();
        gameMatch(false);
        return;
    }
    engine::Director::getInstance().replaceScene(game);
}

void StartGameScene::refreshUserInfo() {
    QYWebImageUtil::addWebImageToCache(QYUserData::userInfo->getHeadUrl());
}

// --- observers --------------------------------------------------------------

void StartGameScene::registerNotification() {
    auto& center = engine::NotificationCenter::getInstance();
    // Makes the method repeatable: a second call replaces the observers of the first, where
    // otherwise each would run twice for a notification.
    center.removeAllObservers(this);
    // Server notifications are posted on the receive thread, possibly while
    // the lobby is being destroyed on the main thread: their observers never
    // touch the lobby there, they only queue the method for the main thread,
    // where it runs if the lobby still exists.
    const engine::LifetimeToken::Watch alive = lifeToken.watch();
    auto onMain = [&](const char* name, void (StartGameScene::*method)(engine::Ref*)) {
        center.addObserver(this, name, [this, alive, method](engine::Ref*) {
            // The method gets null, not the posted object, so the queued work does not depend on
            // how long that object lives; the method must read its data from QYUserData or
            // QYPlayerData.
            engine::runOnMainThreadIfAlive(alive, [this, method] { (this->*method)(nullptr); });
        });
    };
    // The application's lifecycle is posted on the main thread itself.
    auto here = [&](const char* name, void (StartGameScene::*method)(engine::Ref*)) {
        center.addObserver(this, name,
                           [this, method](engine::Ref* object) { (this->*method)(object); });
    };
    onMain(notifications::kDisconnect, &StartGameScene::disConnectObserverFunc);
    onMain(notifications::kRefreshUserInfo, &StartGameScene::refreshUserInfoObserverFunc);
    onMain(notifications::kRefreshOnlineNumber, &StartGameScene::refreshOnlineNumberObserverFunc);
    onMain(notifications::kFriendPresenceChanged, &StartGameScene::friendPresenceObserverFunc);
    // Posted on the main thread before the close that follows it is handled.
    center.addObserver(this, notifications::kLinkRefused,
                       [this](engine::Ref*) { isReloginAfterRefusedLink = true; });
    // Invitations are dropped on the posting thread while a random match is
    // under way.
    // The queued work keeps the inviter's record alive.
    center.addObserver(
        this, notifications::kInviteFightGameWithFriend, [this, alive](engine::Ref* object) {
            // Tested when the invitation arrives, not when the queued work runs, so an invitation
            // that came during a search does not show up after it.
            if (!QYPlayerData::isResponseInviterNotification) {
                return;
            }
            engine::RefPtr<QYUserInfoModel> inviter(dynamic_cast<QYUserInfoModel*>(object));
            if (!inviter) {
                return;
            }
            engine::runOnMainThreadIfAlive(alive, [this, inviter] {
                receiveFriendFightInvitationObserverFunc(inviter.get());
            });
        });
    // The friend's record is copied into the opponent on the posting thread.
    center.addObserver(
        this, notifications::kAgreeInviteFlageGame, [this, alive](engine::Ref* object) {
            // A fight is queued just when the friend was found and copied; an unknown uid ends
            // here without a message.
            if (takeFriendAsOpponent(object)) {
                engine::runOnMainThreadIfAlive(
                    alive, [this] { receiveGoToFriendFightGameObserverFunc(nullptr); });
            }
        });
    onMain(notifications::kGetRandomMatchUserInfo,
           &StartGameScene::getPlayerInfoWithMatchObserverFunc);
    here(notifications::kAppDidEnterBackground, &StartGameScene::appDidEnterBackgroundObserverFunc);
    here(notifications::kAppWillEnterForeground,
         &StartGameScene::appWillEnterForegroundObserverFunc);
}

// The server observers below run on the main thread (registerNotification
// moved them there).

void StartGameScene::disConnectObserverFunc(engine::Ref*) {
    // The order of the tests decides: stopped logins come first since no retry is wanted then,
    // next a refused link, which retries at once, then the back-off, and last the alert. Each of
    // the earlier cases returns, so one loss has one consequence.
    engine::log("断开连接");
    if (AccountLogin::loginsStopped()) {
        // No retry and no disconnect alert: the player chooses when to come
        // back (the alert of a button that needs the server, then its retry).
        removeMatchTimers();
        gameMatch(false);
        showSignedOutHere();
        isAllowDisconnectAlert = true;
        return;
    }
    isShowedSignedOutAlert = false;
    if (isReloginAfterRefusedLink) {
        // The server closed the connection of a refused link code: this
        // device's own account logs in again, no alert.
        isReloginAfterRefusedLink = false;
        retryAfterBackoff();
        return;
    }
    int delay = 0;
    // nextLoginAttempt() writes the wait into delay; with 5, retryAfterBackoff() runs 5 s later.
    // The old timer is removed first so that a new loss restarts the wait rather than adding a
    // second one.
    if (QYNetControl::nextLoginAttempt(delay) == QYLoginBackoff::Next::RetryLater) {
        engine::log("StartGameScene: logins keep failing out of step; retrying in %d s", delay);
        unschedule(kTimerLoginBackoff);
        scheduleOnce(
            kTimerLoginBackoff, [this](float) { retryAfterBackoff(); }, static_cast<float>(delay));
        return;
    }
    // The flag swallows a single loss: when it is false, this one passes without an alert and the
    // next may raise it. reconnectB() sets it true again once a login has gone out.
    if (isAllowDisconnectAlert) {
        isAllowDisconnectAlert = false;
        QYAlertUtil::makeAlertOfDisconnect(this, [this] { reconnectB(); });
    } else {
        isAllowDisconnectAlert = true;
    }
}

void StartGameScene::refreshUserInfoObserverFunc(engine::Ref*) {
    refreshUserInfo();
}

void StartGameScene::refreshOnlineNumberObserverFunc(engine::Ref*) {
    onlineNumberText->setString(
        gametext::format(TextId::OnlinePlayers, QYPlayerData::onLienNumber.load()));
}

// The server tells presence changes only to friends; each is a moment when
// the count may have moved.
void StartGameScene::friendPresenceObserverFunc(engine::Ref*) {
    scheduleOnlineRefresh();
}

void StartGameScene::scheduleOnlineRefresh() {
    // Bundles bursts: the first change starts the wait and those that come during it are dropped,
    // so five friends signing in together cost one request. Later changes do not push the wait
    // back.
    if (isScheduled(kTimerOnlineRefresh)) {
        return;
    }
    scheduleOnce(
        kTimerOnlineRefresh,
        [](float) {
            if (QYNetControl::isConnect()) {
                QYNetControl::requestOnlineNumber();
            }
        },
        kOnlineRefreshDelay);
}

void StartGameScene::onEnter() {
    engine::Scene::onEnter();
    // The last count known rather than the layout's placeholder, until the
    // answer to the lobby's own question comes.
    refreshOnlineNumberObserverFunc(nullptr);
}

void StartGameScene::receiveFriendFightInvitationObserverFunc(engine::Ref* object) {
    auto* inviter = dynamic_cast<QYUserInfoModel*>(object);
    if (inviter == nullptr) {
        return;
    }
    // One invitation at a time; the others are refused at once (a repeat of
    // the shown one is not: its refusal would end the shown invitation).
    if (QYGameInviteeAlertLayer* shown = QYGameInviteeAlertLayer::shownAlertOn(this)) {
        // With an invitation of uid 7 on show, one from uid 9 is refused straight away, while
        // another from uid 7 is ignored and leaves the alert as it is.
        if (shown->getInviterUid() != inviter->getUid()) {
            shown->noteInvitationRefused();
            QYNetControl::sendRefuseFightInvite(inviter->getUid());
        }
        return;
    }
    QYGameInviteeAlertLayer::makeInviteeAlert(this, inviter, [](bool agreed, int uid) {
        engine::log("是否点击了 同意  = %s", agreed ? "是" : "否");
        if (agreed) {
            QYNetControl::sendAgreeFightInvite(uid);
        } else {
            QYNetControl::sendRefuseFightInvite(uid);
        }
    });
}

bool StartGameScene::takeFriendAsOpponent(engine::Ref* object) {
    engine::log("好友约战OK  准备进入游戏");
    auto* text = dynamic_cast<engine::TextObject*>(object);
    if (text == nullptr) {
        return false;
    }
    // The object carries the friend's uid as text. The RefPtr keeps the found record alive through
    // the copy, and an uid that is not among the friends gives null.
    engine::RefPtr<QYGameFriendInfoModel> opponent = QYUserData::findGameFriend(text->intValue());
    if (!opponent) {
        return false;
    }
    QYDataAccess access;
    QYUserInfoModel* info = QYPlayerData::opponentInfo;
    info->setUid(opponent->getUid());
    info->setName(opponent->getName().c_str());
    info->setHeadUrl(opponent->getHeadUrl().c_str());
    info->setLevel(opponent->getLevel());
    return true;
}

void StartGameScene::receiveGoToFriendFightGameObserverFunc(engine::Ref*) {
    engine::log("进入游戏");
    friendsListLayer->hideInviterAlertLayerWithState(true);
    // A repeated agreement restarts the wait instead of adding a second timer, so the fight scene
    // is entered once.
    unschedule(kTimerFriendPKGotoGame);
    scheduleOnce(
        kTimerFriendPKGotoGame, [this](float) { enterFriendFightGame(); }, kFriendPKGotoGameDelay);
}

void StartGameScene::enterFriendFightGame() {
    GamePKScene* fight = GamePKScene::createWithIconCount(QYPlayerData::difficultyLevel.load());
    if (fight == nullptr) {
        engine::log("StartGameScene: the friend-fight scene cannot be built; the lobby stays");
        return;
    }
    engine::Director::getInstance().replaceScene(fight);
}

void StartGameScene::getPlayerInfoWithMatchObserverFunc(engine::Ref*) {
    QYMusicUtil::getInstrins()->stopBgSound();
    matchSuccessInfo(QYPlayerData::opponentInfo);
    // The opponent is known, so the time-out must not call off the match while its success layer
    // is showing.
    unschedule(kTimerWaitPlayerInfo);
}

void StartGameScene::appDidEnterBackgroundObserverFunc(engine::Ref*) {
    // Just the first of several background events is timed; the flag is set again on return, so
    // the stay is measured from its true start.
    if (isRecordBackgroundTime) {
        enterBackgroundTime = static_cast<int>(QYHelpTools::getCurrentTime());
        isRecordBackgroundTime = false;
    }
    // The next loss, likely one that happens while away, raises no alert; foregroundCheck() looks
    // at the connection on return and logs in again if it is gone.
    isAllowDisconnectAlert = false;
    engine::log("StartGameScene 游戏进入后台   == 时间 = %d", enterBackgroundTime);
    engine::runOnMainThreadIfAlive(lifeToken.watch(),
                                   [] { engine::log("StartGameScene 后台 主线程"); });
}

void StartGameScene::appWillEnterForegroundObserverFunc(engine::Ref*) {
    int now = static_cast<int>(QYHelpTools::getCurrentTime());
    engine::log("StartGameScene  游戏恢复前台   时间  = %d", now);
    // Zero means no stay was recorded, so a return without a matching departure is ignored.
    if (enterBackgroundTime == 0) {
        return;
    }
    int diff = now - enterBackgroundTime;
    enterBackgroundTime = 0;
    // Strictly longer counts as long: a stay of exactly kLongBackgroundSeconds does not cancel a
    // pending match. The timer of gotoRandomMatchGame() reads this flag.
    isLongBackground = diff > kLongBackgroundSeconds;
    isRecordBackgroundTime = true;
    engine::log("时间差  =  %d", diff);
    scheduleOnlineRefresh();
    engine::runOnMainThreadIfAlive(lifeToken.watch(), [this, diff] { foregroundCheck(diff); });
}

void StartGameScene::foregroundCheck(int diff) {
    engine::log("StartGameScene 恢复前台 主线程");
    bool matchLost = false;
    // The match is given up only if the success layer was still up after a long stay; the timers
    // are dropped now so the pending entry into the match cannot fire before the check below.
    if (matchSuccessLayer->isVisible() && diff > kLongBackgroundSeconds) {
        engine::log("匹配成功已经显示");
        removeMatchTimers();
        matchLost = true;
    }
    scheduleOnce(
        kTimerReconnect,
        [this, matchLost](float) {
            if (QYNetControl::isConnect()) {
                // The connection outlived the stay: nothing was lost whose
                // alert needs skipping. Left false, the flag set on entering
                // the background would swallow the next real loss.
                isAllowDisconnectAlert = true;
            } else {
                engine::log("断开连接");
                removeMatchTimers();
                connectServer();
                sendLobbyRequests();
                gameMatch(false);
                if (QYNetControl::isConnect()) {
                    isAllowDisconnectAlert = true;
                }
            }
            if (!QYNetControl::isConnect()) {
                return;
            }
            if (matchLost && !isShowedMatchFailAlert) {
                QYAlertUtil::makeAlertOfMatchFail(this, [this] {
                    engine::log("匹配超时");
                    gameMatch(false);
                    matchSuccessLayer->setVisible(false);
                    QYMusicUtil* music = QYMusicUtil::getInstrins();
                    if (!music->isBGSound()) {
                        music->playBgSound(kLobbyMusic);
                    }
                });
                isShowedMatchFailAlert = true;
            }
        },
        0.2f);
}

// --- after a new login ------------------------------------------------------

void StartGameScene::resetScene() {
    engine::log("resetScene");
    // Old timers and observers go before anything is reset, so that none acts on a half-reset
    // lobby; registerNotification() brings the observers back before the connection is tried.
    unscheduleAllCallbacks();
    engine::NotificationCenter::getInstance().removeAllObservers(this);
    updateSoundButton();
    isAllowDisconnectAlert = true;
    rootNode->setVisible(true);
    backButton->setVisible(true);
    rulesButton->setVisible(true);
    friendsButton->setVisible(true);
    onlineNumberText->setVisible(true);
    cardCarousel->setVisible(true);
    // The friends list keeps its state.
    matchSuccessLayer->setVisible(false);
    cardInfoLayer->setVisible(false);
    rulesLayer->setVisible(false);
    gameMatch(false);
    registerNotification();
    initScheduler();
    engine::log("开始连接了");
    connectServer();
    engine::log("是否连接成功 %d", QYNetControl::isConnect() ? 1 : 0);
    if (QYNetControl::isConnect()) {
        sendLobbyRequests();
    }
    QYMusicUtil::getInstrins()->playBgSound(kLobbyMusic);
}
