#include "match/GameScene.h"

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <limits>
#include <utility>

#include "board/BoardRandom.h"
#include "board/IconSprite.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "data/GameSettings.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameConfig.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/core/MainThread.h"
#include "engine/core/NotificationCenter.h"
#include "engine/input/TouchListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/net/HttpClient.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "match/GameOverLayer.h"
#include "match/ReadyGameLayer.h"
#include "match/SystemAIPlan.h"
#include "net/FollowRequest.h"
#include "net/NotificationNames.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "overlays/QYAlertUtil.h"
#include "overlays/QYToastUtil.h"
#include "services/QYHelpTools.h"
#include "services/QYImageView.h"
#include "services/QYMaskedHead.h"
#include "services/QYMusicUtil.h"

// Index: settings and creation · the screen · board operations · the match ·
// the simulated opponent · rematches · leaving, card draw, follow ·
// observers and the background.

namespace {

constexpr const char* kLayout = "csbFile/GameLayer.csb";
constexpr const char* kDefaultHead = "images/definedHead.png";
constexpr const char* kRematchResponseTimer = "schedule_randomAIAutoResponse";
constexpr const char* kRematchInvitationTimer = "schedule_randomAIAutoInvateGame";
constexpr const char* kLeaveTimer = "schedule_leaveGame";
constexpr const char* kReconnectTimer = "DF_SCHEDULE_reconnect";
constexpr int kDrawCardNubi = 50;
constexpr int kPlainLobby = -1;

// Z-orders inside the scene.
constexpr int kRightHeadZ = 2;
constexpr int kLeftHeadZ = 3;
constexpr int kTileFrameZ = 8;
constexpr int kLinkLineZ = 9;
constexpr int kTileZ = 10;
constexpr int kGameOverZ = 20;
constexpr int kDrawCardZ = 22;
constexpr int kReadyZ = 99;

GameScene::LobbySceneMaker& lobbyMaker() {
    static GameScene::LobbySceneMaker maker;
    return maker;
}

std::string formatLevel(int level) {
    char text[32];
    std::snprintf(text, sizeof text, "Lv.%d", level);
    return text;
}

engine::Vec2 toVec(BoardVec2 v) {
    return engine::Vec2(v.x, v.y);
}

}  // namespace

// ---------------------------------------------------------------------------
// settings and creation

void GameScene::setupLobbySceneMaker(LobbySceneMaker maker) {
    lobbyMaker() = std::move(maker);
}

GameScene* GameScene::createWithIconCount(int count) {
    auto* scene = new GameScene(count);
    return engine::autoreleased(scene, scene->init() && scene->baseInit());
}

GameScene::GameScene(int iconCount)
    : board_(iconCount, BoardModel::originYForDesignType(QYGameConfig::designType.load())),
      gameResultInfo_(QYGameResultInfoModel::createShared()) {
    engine::log("GameScene 的构造");
    board_.setOwner(this);
}

GameScene::~GameScene() {
    unscheduleAllCallbacks();
    engine::NotificationCenter::getInstance().removeAllObservers(this);
    QYPlayerData::resetPlayerData();
    engine::log("GameScene 析构");
}

bool GameScene::baseInit() {
    if (!initUI()) {
        return false;
    }
    initSystemAIData();
    board_.dealNewBoard();
    drawMap();
    readyGameLayer_->setVisible(true);
    readyGameLayer_->startAniamtion(nullptr, [this] { startGame(); });
    registerNotification();
    initScheduler();
    return true;
}

// ---------------------------------------------------------------------------
// the screen

bool GameScene::initUI() {
    rootNode_ = engine::LayoutLoader::createNode(kLayout);
    if (rootNode_ == nullptr) {
        return false;
    }
    backButton_ = rootNode_->getChildByName<engine::Button>("btn_back");
    soundButton_ = rootNode_->getChildByName<engine::Button>("btn_sound");
    leftProgressBar_ = rootNode_->getChildByName<engine::Sprite>("s_progressLeft_1");
    rightProgressBar_ = rootNode_->getChildByName<engine::Sprite>("s_progressRight_1");
    leftNameText_ = rootNode_->getChildByName<engine::Text>("txt_name_left");
    rightNameText_ = rootNode_->getChildByName<engine::Text>("txt_name_right");
    engine::Node* leftLevel = rootNode_->getChildByName("i_level_left");
    engine::Node* rightLevel = rootNode_->getChildByName("i_level_right");
    if (leftLevel != nullptr) {
        leftLevelText_ = leftLevel->getChildByName<engine::Text>("txt_level_left");
    }
    if (rightLevel != nullptr) {
        rightLevelText_ = rightLevel->getChildByName<engine::Text>("txt_level_right");
    }
    if (backButton_ == nullptr || soundButton_ == nullptr || leftProgressBar_ == nullptr ||
        rightProgressBar_ == nullptr || leftNameText_ == nullptr || rightNameText_ == nullptr ||
        leftLevelText_ == nullptr || rightLevelText_ == nullptr) {
        engine::log("GameScene: %s lacks a node", kLayout);
        return false;
    }

    backButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil::getInstrins()->playEffic(0);
        QYAlertUtil::makeAlertOfExitGame(this, [this] { leaveToLobby(); });
    });
    updateSoundButton();
    soundButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil* music = QYMusicUtil::getInstrins();
        music->setSoundSwitch(!music->getSoundSwitch());
        if (music->getSoundSwitch()) {
            music->playEffic(0);
        }
        updateSoundButton();
    });

    for (engine::Sprite* bar : {leftProgressBar_, rightProgressBar_}) {
        bar->setTextureRect(engine::Rect(0, 0, 0, bar->getContentSize().height));
    }
    addChild(rootNode_);
    initHeads();

    leftNameText_->setString(QYUserData::userInfo->getName());
    rightNameText_->setString(QYPlayerData::opponentInfo->getName());
    leftLevelText_->setString(formatLevel(QYUserData::userInfo->getLevel()));
    rightLevelText_->setString(formatLevel(QYPlayerData::opponentInfo->getLevel()));

    auto* listener = engine::TouchListener::create();
    listener->setSwallowTouches(true);
    listener->onTouchBegan = [](const engine::Touch&) { return true; };
    listener->onTouchMoved = [](const engine::Touch&) {};
    listener->onTouchCancelled = [](const engine::Touch&) {};
    listener->onTouchEnded = [this](const engine::Touch& touch) {
        const engine::Vec2 p = touch.getLocation();
        board_.selectAtScenePosition(p.x, p.y);
    };
    engine::Director::getInstance().getTouchDispatcher().addListenerWithSceneGraphPriority(listener,
                                                                                           this);

    buildOverlays();
    return readyGameLayer_ != nullptr && gameOverLayer_ != nullptr &&
           drawNiangCardLayer_ != nullptr;
}

void GameScene::updateSoundButton() {
    soundButton_->loadTextureNormal(QYMusicUtil::getInstrins()->getSoundSwitch()
                                        ? "images/mms_btn_music_on.png"
                                        : "images/mms_btn_music_off.png");
}

void GameScene::initHeads() {
    leftHeadNode_ = engine::Node::create();
    leftHeadNode_->setPosition(leftProgressBar_->getPosition());
    addChild(leftHeadNode_, kLeftHeadZ);
    rightHeadNode_ = engine::Node::create();
    rightHeadNode_->setPosition(rightProgressBar_->getPosition());
    addChild(rightHeadNode_, kRightHeadZ);
    makeHead(leftHeadNode_, leftHeadImage_, QYUserData::userInfo->getHeadUrl());
    makeHead(rightHeadNode_, rightHeadImage_, QYPlayerData::opponentInfo->getHeadUrl());
}

void GameScene::makeHead(engine::Node* headNode, QYImageView*& image, const std::string& headUrl) {
    image = QYMaskedHead::build(headNode,
                                {"images/head_mask.png", kDefaultHead, "images/head_kuang.png"});
    if (image != nullptr) {
        image->loadWebImageTexture(headUrl, kDefaultHead);
    }
}

void GameScene::buildOverlays() {
    readyGameLayer_ = ReadyGameLayer::create();
    if (readyGameLayer_ != nullptr) {
        readyGameLayer_->setVisible(false);
        addChild(readyGameLayer_, kReadyZ);
    }
    gameOverLayer_ = GameOverLayer::create();
    if (gameOverLayer_ != nullptr) {
        gameOverLayer_->setVisible(false);
        gameOverLayer_->setupConcernState(QYPlayerData::opponentInfo->isConcern());
        gameOverLayer_->setupConcernCallback([this](int uid) { followUser(uid); });
        gameOverLayer_->setupGameAgainCallback([this] { gameAgainByPlayer(); });
        gameOverLayer_->setupBackCallback([this] { leaveToLobby(); });
        gameOverLayer_->setupDrawCardCallback([this] { drawNiangCard(); });
        gameOverLayer_->setupGameOverShowCompleteCallback([this] { scheduleAutoInvitation(); });
        addChild(gameOverLayer_, kGameOverZ);
    }
    drawNiangCardLayer_ = QYDrawNiangCardLayer::create();
    if (drawNiangCardLayer_ != nullptr) {
        drawNiangCardLayer_->setupLookCardInfoCallbakc(
            [this](int cardNumber) { leaveToLobby(cardNumber - 1); });
        drawNiangCardLayer_->setVisible(false);
        addChild(drawNiangCardLayer_, kDrawCardZ);
    }
}

void GameScene::updateProgress() {
    const float pairs = static_cast<float>(board_.gridWidth() * board_.gridHeight()) * 0.5f;  // 35
    const auto textureWidth = [](engine::Sprite* bar) {
        engine::Texture* texture = bar->getTexture();
        return texture != nullptr ? static_cast<float>(texture->getPixelsWide()) : 0.0f;
    };
    {
        const float w =
            static_cast<float>(board_.leftCleanCount()) / pairs * textureWidth(leftProgressBar_);
        leftProgressBar_->setTextureRect(
            engine::Rect(0, 0, w, leftProgressBar_->getContentSize().height));
        leftHeadNode_->setPosition(leftProgressBar_->getPositionX() + w,
                                   leftProgressBar_->getPositionY());
    }
    {
        const float full = textureWidth(rightProgressBar_);
        const float w = static_cast<float>(board_.rightCleanCount()) / pairs * full;
        rightProgressBar_->setTextureRect(
            engine::Rect(full - w, 0, w, rightProgressBar_->getContentSize().height));
        rightHeadNode_->setPosition(rightProgressBar_->getPositionX() - w,
                                    rightProgressBar_->getPositionY());
    }
}

// ---------------------------------------------------------------------------
// board operations

IconSprite* GameScene::spriteAt(int x, int y) const {
    const int index = board_.indexToVectorIndex(x, y);
    if (index < 0 || index >= static_cast<int>(iconSprites_.size())) {
        return nullptr;
    }
    return iconSprites_[static_cast<std::size_t>(index)];
}

void GameScene::drawMap() {
    if (!iconSprites_.empty()) {
        return;  // once per scene; restarts reuse the sprites
    }
    for (int x = 0; x < board_.gridWidth(); ++x) {
        for (int y = 0; y < board_.gridHeight(); ++y) {
            const engine::Vec2 at = toVec(board_.indexToScenePosition(x, y));
            IconSprite* icon = IconSprite::createWithType(board_.cellValue(x, y));
            icon->setPosition(at);
            addChild(icon, kTileZ);
            iconSprites_.push_back(icon);
            engine::Sprite* frame = engine::Sprite::create("images/icon_bottom_bg_k.png");
            if (frame != nullptr) {
                frame->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
                frame->setPosition(at);
                addChild(frame, kTileFrameZ);
            }
        }
    }
}

void GameScene::drawLine() {
    engine::DrawNode* line = engine::DrawNode::create(2.0f);
    addChild(line, kLinkLineZ);
    const BoardModel::PositionList& path = board_.linkPath();
    if (path.size() < 2) {
        return;
    }
    const engine::Color4F colour{249.0f / 255.0f, 254.0f / 255.0f, 14.0f / 255.0f, 1.0f};
    for (std::size_t i = 0; i + 1 < path.size(); ++i) {
        const BoardVec2 from = board_.indexToDrawPosition(path[i].ix(), path[i].iy());
        const BoardVec2 to = board_.indexToDrawPosition(path[i + 1].ix(), path[i + 1].iy());
        line->drawSegment(toVec(from), toVec(to), 6.0f, colour);
    }
    // Copies: clearIcon may reshuffle, which overwrites the path.
    const BoardVec2 first = path.front();
    const BoardVec2 last = path.back();
    clearIcon(first, last, line);
}

void GameScene::clearIcon(BoardVec2 p1, BoardVec2 p2, engine::DrawNode* drawNode) {
    board_.setLeftCleanCount(board_.leftCleanCount() + 1);
    updateProgress();
    IconSprite* first = spriteAt(p1.ix(), p1.iy());
    IconSprite* second = spriteAt(p2.ix(), p2.iy());
    if (first != nullptr) {
        first->destroyIcon([] {});
    }
    engine::RefPtr<engine::DrawNode> line(drawNode);
    const auto removeLine = [line] {
        if (line) {
            line->clear();
            line->removeFromParent();
        }
    };
    if (second != nullptr) {
        second->destroyIcon(removeLine);
    } else {
        removeLine();
    }
    QYMusicUtil::getInstrins()->playEffic(2);
    // Empties both cells and, when the pair touched the hint pair, searches
    // again (reshuffling, or ending the match on an empty board).
    board_.removeLinkedPair(p1, p2);
}

void GameScene::refreshIconMap() {
    for (int x = 0; x < board_.gridWidth(); ++x) {
        for (int y = 0; y < board_.gridHeight(); ++y) {
            if (IconSprite* icon = spriteAt(x, y)) {
                icon->changeIconTypeWithAnimation(board_.cellValue(x, y));
            }
        }
    }
}

void GameScene::boardTileSelected(int x, int y) {
    if (IconSprite* icon = spriteAt(x, y)) {
        icon->setupSelected(true);
    }
}

void GameScene::boardTileDeselected(int x, int y) {
    if (IconSprite* icon = spriteAt(x, y)) {
        icon->setupSelected(false);
    }
}

void GameScene::boardLinkFound() {
    drawLine();
}

void GameScene::boardRefreshAll() {
    refreshIconMap();
}

void GameScene::boardGameOver() {
    GameOver();
}

// ---------------------------------------------------------------------------
// the match

void GameScene::startGame() {
    if (board_.isGameStarted()) {
        return;
    }
    board_.setGameStarted(true);
    QYMusicUtil::getInstrins()->playBgSound(0);
    startSystemAI();
}

void GameScene::pauseGame() {
    board_.setPaused(true);
}

void GameScene::resumeGame() {
    board_.setPaused(false);
}

void GameScene::GameOver() {
    unschedule(kSystemAITimer);
    if (board_.isGameOver()) {
        return;
    }
    board_.setGameOver(true);
    if (board_.leftCleanCount() < board_.rightCleanCount()) {
        engine::log("对方获胜");
        QYNetControl::sendStandAloneGameResult(false);
    } else {
        engine::log("玩家获胜");
        QYNetControl::sendStandAloneGameResult(true);
    }
}

void GameScene::showGameResult() {
    engine::log("展示游戏结果页面");
    QYMusicUtil::getInstrins()->stopBgSound();
    gameResultInfo_->printDescription();
    gameOverLayer_->showWithInfo(QYUserData::userInfo, QYPlayerData::opponentInfo,
                                 gameResultInfo_.get());
}

void GameScene::restartGame() {
    unschedule(kSystemAITimer);
    // The last result's rematch timers would otherwise fire in the new match,
    // where the overlay's state is back to 0, and set it to 2 or 3 for the
    // next result before the opponent could have decided anything.
    unschedule(kRematchInvitationTimer);
    unschedule(kRematchResponseTimer);
    board_.resetForRestart();
    systemAIOperations_.clear();
    systemAIOperationIndex_ = 0;
    initSystemAIData();
    board_.dealNewBoard();
    refreshIconMap();
    updateProgress();
    gameOverLayer_->setVisible(false);
    readyGameLayer_->setVisible(true);
    readyGameLayer_->startAniamtion(nullptr, [this] { startGame(); });
}

// ---------------------------------------------------------------------------
// the simulated opponent

void GameScene::initSystemAIData() {
    SystemAIDifficulty difficulty{};
    for (std::size_t i = 0; i < difficulty.size(); ++i) {
        difficulty[i] = QYPlayerData::systemAIDifficulty[i].load();
    }
    appendSystemAIPlan(systemAIOperations_, difficulty);
}

void GameScene::startSystemAI() {
    unschedule(kSystemAITimer);
    systemAIOperationIndex_ = 0;
    schedule(
        kSystemAITimer, [this](float) { systemAITick(); }, kSystemAIInterval);
}

bool GameScene::playSystemAIOperation() {
    const bool clears = systemAIOperations_[static_cast<std::size_t>(systemAIOperationIndex_)];
    if (clears) {
        board_.setRightCleanCount(board_.rightCleanCount() + 1);
    }
    ++systemAIOperationIndex_;
    return clears;
}

void GameScene::systemAITick() {
    if (board_.isPaused()) {
        return;
    }
    if (systemAIOperationIndex_ < static_cast<int>(systemAIOperations_.size())) {
        if (playSystemAIOperation()) {
            updateProgress();
        }
        return;
    }
    unschedule(kSystemAITimer);
    GameOver();
}

void GameScene::updateGameSystemOperation(int n) {
    const int remaining = static_cast<int>(systemAIOperations_.size()) - systemAIOperationIndex_;
    if (n < remaining) {
        for (int i = 0; i < n; ++i) {
            playSystemAIOperation();
        }
        updateProgress();
        return;
    }
    board_.setRightCleanCount(kPairCount);
    systemAIOperationIndex_ = static_cast<int>(systemAIOperations_.size());
    updateProgress();
    unschedule(kSystemAITimer);
    GameOver();
}

// ---------------------------------------------------------------------------
// rematches

void GameScene::gameAgainByPlayer() {
    engine::log("再来一局的回调");
    switch (gameOverLayer_->getGameAgainBtnState()) {
        case 0: {
            engine::log("再来一局的回调");
            gameOverLayer_->setupGameAgainState(1);
            seedRandom();
            rand01();
            const float delay = 2.0f * rand01() + 2.0f;
            engine::log("电脑邀请 随机延迟时间 %f", static_cast<double>(delay));
            unschedule(kRematchResponseTimer);
            scheduleOnce(
                kRematchResponseTimer,
                [this](float) {
                    if (gameOverLayer_->getGameAgainBtnState() != 1) {
                        return;
                    }
                    if (rand01() <= 0.5f) {
                        engine::log("电脑同意再来一局");
                        restartGame();
                    } else {
                        engine::log("电脑拒绝再来一局，且离开");
                        gameOverLayer_->setupGameAgainState(3);
                    }
                },
                delay);
            break;
        }
        case 2:
            engine::log("被邀请的状态");
            restartGame();
            break;
        default:
            break;
    }
}

void GameScene::scheduleAutoInvitation() {
    seedRandom();
    rand01();
    const float delay = 3.0f * rand01() + 2.0f;
    engine::log("电脑邀请 随机延迟时间 %f", static_cast<double>(delay));
    unschedule(kRematchInvitationTimer);
    scheduleOnce(
        kRematchInvitationTimer,
        [this](float) {
            if (gameOverLayer_->getGameAgainBtnState() != 0) {
                return;
            }
            if (rand01() <= 0.5f) {
                engine::log("电脑发出邀请再来一局");
                gameOverLayer_->setupGameAgainState(2);
            } else {
                engine::log("电脑没有发出邀请，且离开");
                gameOverLayer_->setupGameAgainState(3);
            }
        },
        delay);
}

// ---------------------------------------------------------------------------
// leaving, card draw, follow

void GameScene::leaveToLobby() {
    leaveToLobby(kPlainLobby);
}

void GameScene::leaveToLobby(int showCardIndex) {
    if (isLeavingScene_) {
        return;
    }
    engine::Scene* lobby = lobbyMaker() ? lobbyMaker()(showCardIndex) : nullptr;
    if (lobby == nullptr) {
        engine::log("GameScene: no lobby scene to return to (card index %d)", showCardIndex);
        return;
    }
    engine::Director::getInstance().replaceScene(lobby);
    isLeavingScene_ = true;
    unschedule(kLeaveTimer);
    scheduleOnce(
        kLeaveTimer, [this](float) { isLeavingScene_ = false; }, 1.0f);
}

void GameScene::drawNiangCard() {
    if (QYUserData::nubiCount.load() >= kDrawCardNubi) {
        QYNetControl::sendDrawNiangCardAward();
    } else {
        QYToastUtil::makeToast(this, "images/qy_toast_nbBuGou.png");
    }
}

void GameScene::followUser(int uid) {
    const std::optional<FollowRequest> request =
        FollowRequest::make(ServerSettings::get(), QYUserData::loginUid.load(), uid);
    if (!request) {
        engine::log("GameScene: the follow request is not sent: no signing prefix is set (%s)",
                    gamesettings::kFollowSigningPrefix);
        return;
    }
    engine::log("url = %s", request->loggableUrl.c_str());
    engine::HttpClient::getInstance().get(
        request->url, http_, [](const engine::HttpResponse& response) {
            if (!response.succeeded) {
                engine::log("GameScene: follow request failed (status %d)", response.statusCode);
            }
        });
}

// ---------------------------------------------------------------------------
// observers and the background

void GameScene::onMainThread(std::function<void(GameScene&)> work) {
    engine::runOnMainThreadIfAlive(alive_.watch(), [this, work = std::move(work)] { work(*this); });
}

void GameScene::registerNotification() {
    auto& centre = engine::NotificationCenter::getInstance();
    centre.removeAllObservers(this);
    // The callbacks run on the posting thread (the receive thread for server
    // events). They only queue work, which runs if the scene still lives.
    const engine::LifetimeToken::Watch alive = alive_.watch();
    const auto forward = [this, alive](void (GameScene::*method)(engine::Ref*)) {
        return [this, alive, method](engine::Ref* object) {
            engine::RefPtr<engine::Ref> keep(object);
            engine::runOnMainThreadIfAlive(alive,
                                           [this, method, keep] { (this->*method)(keep.get()); });
        };
    };
    centre.addObserver(this, notifications::kDisconnect,
                       forward(&GameScene::disConnectObserverFunc));
    centre.addObserver(this, notifications::kGetStandAloneGameResult,
                       forward(&GameScene::getGameResultObserverFunc));
    centre.addObserver(this, notifications::kGetDrawNiangCardResult,
                       forward(&GameScene::getDrawNiangCardResultObserverFunc));
    centre.addObserver(this, notifications::kRefreshUserNubiCount,
                       forward(&GameScene::refreshUserNubiCountObserverFunc));
    // Posted by the application on the main thread: handled where posted.
    centre.addObserver(this, notifications::kAppDidEnterBackground,
                       [this](engine::Ref* object) { appDidEnterBackgroundObserverFunc(object); });
    centre.addObserver(this, notifications::kAppWillEnterForeground,
                       [this](engine::Ref* object) { appWillEnterForegroundObserverFunc(object); });
}

void GameScene::disConnectObserverFunc(engine::Ref*) {
    if (isEnterBackground_) {
        isEnterBackground_ = false;
        return;
    }
    pauseGame();
    QYAlertUtil::makeAlertOfDisconnect(this, [this] { leaveToLobby(); });
}

void GameScene::getGameResultObserverFunc(engine::Ref* object) {
    auto* result = dynamic_cast<QYGameResultInfoModel*>(object);
    if (result == nullptr) {
        return;
    }
    result->printDescription();
    gameResultInfo_->setIsWin(result->getIsWin());
    gameResultInfo_->setGainedExp(result->getGainedExp());
    gameResultInfo_->setGainedNubi(result->getGainedNubi());
    showGameResult();
}

void GameScene::getDrawNiangCardResultObserverFunc(engine::Ref* object) {
    if (auto* result = dynamic_cast<QYDrawCardResultInfoModel*>(object)) {
        drawNiangCardLayer_->showWithInfo(result);
    }
}

void GameScene::refreshUserNubiCountObserverFunc(engine::Ref*) {
    gameOverLayer_->setupNubiCount(QYUserData::nubiCount.load());
}

void GameScene::appDidEnterBackgroundObserverFunc(engine::Ref*) {
    enterBackgroundTime_ = QYHelpTools::getCurrentTime();
    engine::log("GameScene  游戏进入后台  时间戳  = %ld", static_cast<long>(enterBackgroundTime_));
    pauseGame();
    isEnterBackground_ = true;
}

void GameScene::appWillEnterForegroundObserverFunc(engine::Ref*) {
    if (enterBackgroundTime_ == 0) {
        return;
    }
    const double away = static_cast<double>(QYHelpTools::getCurrentTime() - enterBackgroundTime_);
    const auto missed = static_cast<std::int64_t>(away / 0.6);
    enterBackgroundTime_ = 0;
    engine::log("GameScene  游戏恢复前台  增加的时间  = %ld", static_cast<long>(missed));
    onMainThread([missed](GameScene& scene) { scene.reconnectAfterForeground(missed); });
}

void GameScene::reconnectAfterForeground(std::int64_t missedTicks) {
    engine::log("是否连接   = %d", QYNetControl::isConnect() ? 1 : 0);
    unschedule(kReconnectTimer);
    scheduleOnce(
        kReconnectTimer,
        [this, missedTicks](float) {
            const ServerSettings& config = ServerSettings::get();
            // A connection that outlived the stay lost nothing to ignore: left
            // set, the flag would swallow the next real loss, and the match
            // would run on to a result that never comes.
            if (QYNetControl::isConnect()) {
                isEnterBackground_ = false;
            }
            QYNetControl::connectServerWithIp(config.serverHost.c_str(), config.serverPort,
                                              QYUserData::loginUid.load());
            if (board_.isGameOver()) {
                unschedule(kRematchInvitationTimer);
                unschedule(kRematchResponseTimer);
                gameOverLayer_->setupGameAgainState(3);
            } else {
                if (!board_.isGameStarted()) {
                    // Hiding does not stop the overlay's run: left going, its
                    // end would hide a later run early and start that match.
                    if (engine::Node* bar = readyGameLayer_->getProgressBar()) {
                        bar->stopAllActions();
                    }
                    readyGameLayer_->setVisible(false);
                    startGame();
                }
                const std::int64_t capped =
                    std::min<std::int64_t>(missedTicks, std::numeric_limits<int>::max());
                updateGameSystemOperation(static_cast<int>(capped));
            }
            resumeGame();
        },
        0.1f);
}
