/*
 * Builds the screen a match is played on and turns touches into moves. A lifted finger goes to the
 * board model, which answers through the board callbacks: tiles are marked, and a found link runs
 * through drawLine and clearIcon, where the owner counts the pair before the board drops it. What
 * differs between kinds of match is left to owner_. The sprites are made once and take new types
 * on later deals. initUI has to return true first, since the flows reach its nodes and overlays
 * without checks.
 */
#include "match/MatchScreen.h"

#include <algorithm>
#include <cstdio>
#include <utility>

#include "board/IconSprite.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameConfig.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/input/TouchListener.h"
#include "engine/layout/LayoutLoader.h"
#include "engine/scene/DrawNode.h"
#include "engine/scene/ProgressTimer.h"
#include "engine/scene/Scene.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "engine/ui/Text.h"
#include "match/GameOverLayer.h"
#include "match/ReadyGameLayer.h"
#include "net/QYNetControl.h"
#include "overlays/QYAlertUtil.h"
#include "overlays/QYToastUtil.h"
#include "services/QYImageView.h"
#include "services/QYMaskedHead.h"
#include "services/QYMusicUtil.h"

// Index: creation · the screen · board operations · the flows · leaving.

namespace {

constexpr const char* kLayout = "csbFile/GameLayer.csb";
constexpr const char* kDefaultHead = "images/definedHead.png";
constexpr const char* kLeaveTimer = "schedule_leaveGame";
constexpr int kDrawCardNubi = 50;

// Z-orders inside the scene.
constexpr int kRightHeadZ = 2;
// Above the right head, so the left one stays in front where the two meet.
constexpr int kLeftHeadZ = 3;
// Frame, link line and tile stack in this order, so the line passes over the frames but under the
// icons.
constexpr int kTileFrameZ = 8;
constexpr int kLinkLineZ = 9;
constexpr int kTileZ = 10;
constexpr int kGameOverZ = 20;
constexpr int kDrawCardZ = 22;
constexpr int kReadyZ = 99;

// One maker for all screens, built on first use. It stays empty until setupLobbySceneMaker is
// called, which leaveToLobby checks for.
MatchScreen::LobbySceneMaker& lobbyMaker() {
    static MatchScreen::LobbySceneMaker maker;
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

// Gives null when the masked head cannot be built; initUI does not count that as a failure, so the
// match runs without the picture.
QYImageView* makeHead(engine::Node* headNode, const std::string& headUrl) {
    QYImageView* image = QYMaskedHead::build(
        headNode, {"images/head_mask.png", kDefaultHead, "images/head_kuang.png"});
    if (image != nullptr) {
        image->loadWebImageTexture(headUrl, kDefaultHead);
    }
    return image;
}

}  // namespace

// ---------------------------------------------------------------------------
// creation

void MatchScreen::setupLobbySceneMaker(LobbySceneMaker maker) {
    lobbyMaker() = std::move(maker);
}

MatchScreen::MatchScreen(engine::Scene& scene, MatchScreenOwner& owner, int iconCount)
    : scene_(scene),
      owner_(owner),
      board_(iconCount, BoardModel::originYForDesignType(QYGameConfig::designType.load())),
      gameResultInfo_(QYGameResultInfoModel::createShared()) {
    board_.setOwner(this);
}

MatchScreen::~MatchScreen() {
    // Ends with its scene, whose timers call into it; the match's data in
    // the holders belongs to the match that ends here.
    scene_.unscheduleAllCallbacks();
    QYPlayerData::resetPlayerData();
    // board_ is a member and outlives this body, so it must not call back into a screen that is
    // being taken apart.
    board_.setOwner(nullptr);
}

// ---------------------------------------------------------------------------
// the screen

bool MatchScreen::initUI() {
    rootNode_ = engine::LayoutLoader::createNode(kLayout);
    if (rootNode_ == nullptr || !findNodes()) {
        return false;
    }
    installButtons();
    for (engine::Sprite* bar : {leftProgressBar_, rightProgressBar_}) {
        // Zero width makes both bars start empty. The heads are then placed at the bars' own
        // positions, which is where updateProgress puts them for zero pairs.
        bar->setTextureRect(engine::Rect(0, 0, 0, bar->getContentSize().height));
    }
    scene_.addChild(rootNode_);
    initHeads();
    leftNameText_->setString(QYUserData::userInfo->getName());
    rightNameText_->setString(QYPlayerData::opponentInfo->getName());
    leftLevelText_->setString(formatLevel(QYUserData::userInfo->getLevel()));
    rightLevelText_->setString(formatLevel(QYPlayerData::opponentInfo->getLevel()));
    installTouches();
    buildOverlays();
    // The flows use these three without a null check, so one missing overlay fails the whole
    // screen.
    return readyGameLayer_ != nullptr && gameOverLayer_ != nullptr &&
           drawNiangCardLayer_ != nullptr;
}

bool MatchScreen::findNodes() {
    backButton_ = rootNode_->getChildByName<engine::Button>("btn_back");
    soundButton_ = rootNode_->getChildByName<engine::Button>("btn_sound");
    leftProgressBar_ = rootNode_->getChildByName<engine::Sprite>("s_progressLeft_1");
    rightProgressBar_ = rootNode_->getChildByName<engine::Sprite>("s_progressRight_1");
    leftNameText_ = rootNode_->getChildByName<engine::Text>("txt_name_left");
    rightNameText_ = rootNode_->getChildByName<engine::Text>("txt_name_right");
    if (engine::Node* leftLevel = rootNode_->getChildByName("i_level_left")) {
        leftLevelText_ = leftLevel->getChildByName<engine::Text>("txt_level_left");
    }
    if (engine::Node* rightLevel = rootNode_->getChildByName("i_level_right")) {
        rightLevelText_ = rightLevel->getChildByName<engine::Text>("txt_level_right");
    }
    // Each of the eight nodes is required: the rest of the class uses them unchecked, so a layout
    // that lacks one fails here with a log line instead of crashing later.
    if (backButton_ == nullptr || soundButton_ == nullptr || leftProgressBar_ == nullptr ||
        rightProgressBar_ == nullptr || leftNameText_ == nullptr || rightNameText_ == nullptr ||
        leftLevelText_ == nullptr || rightLevelText_ == nullptr) {
        engine::log("MatchScreen: %s lacks a node", kLayout);
        return false;
    }
    return true;
}

void MatchScreen::installButtons() {
    backButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil::getInstrins()->playEffic(0);
        QYAlertUtil::makeAlertOfExitGame(&scene_, [this] { owner_.matchExitConfirmed(); });
    });
    updateSoundButton();
    soundButton_->addClickEventListener([this](engine::Widget*) {
        QYMusicUtil* music = QYMusicUtil::getInstrins();
        // Switched before the sound is played, so the click is heard when sound comes on but not
        // when it goes off.
        music->setSoundSwitch(!music->getSoundSwitch());
        if (music->getSoundSwitch()) {
            music->playEffic(0);
        }
        updateSoundButton();
    });
}

void MatchScreen::installTouches() {
    auto* listener = engine::TouchListener::create();
    listener->setSwallowTouches(true);
    // Accepts each touch wherever it lands. The board works out on release whether a tile was hit,
    // from the place where the finger lifts.
    listener->onTouchBegan = [this](const engine::Touch& touch) {
        if (logsTouches_) {
            const engine::Vec2 p = touch.getLocation();
            engine::log("Location point x=%f, y=%f", static_cast<double>(p.x),
                        static_cast<double>(p.y));
        }
        return true;
    };
    listener->onTouchMoved = [](const engine::Touch&) {};
    listener->onTouchCancelled = [](const engine::Touch&) {};
    listener->onTouchEnded = [this](const engine::Touch& touch) {
        const engine::Vec2 p = touch.getLocation();
        board_.selectAtScenePosition(p.x, p.y);
    };
    engine::Director::getInstance().getTouchDispatcher().addListenerWithSceneGraphPriority(listener,
                                                                                           &scene_);
}

void MatchScreen::setupLogsTouchesAndLinks(bool on) {
    logsTouches_ = on;
    board_.setLogsEveryLink(on);
}

void MatchScreen::updateSoundButton() {
    soundButton_->loadTextureNormal(QYMusicUtil::getInstrins()->getSoundSwitch()
                                        ? "images/mms_btn_music_on.png"
                                        : "images/mms_btn_music_off.png");
}

void MatchScreen::initHeads() {
    leftHeadNode_ = engine::Node::create();
    leftHeadNode_->setPosition(leftProgressBar_->getPosition());
    scene_.addChild(leftHeadNode_, kLeftHeadZ);
    rightHeadNode_ = engine::Node::create();
    rightHeadNode_->setPosition(rightProgressBar_->getPosition());
    scene_.addChild(rightHeadNode_, kRightHeadZ);
    leftHeadImage_ = makeHead(leftHeadNode_, QYUserData::userInfo->getHeadUrl());
    rightHeadImage_ = makeHead(rightHeadNode_, QYPlayerData::opponentInfo->getHeadUrl());
}

// Each overlay starts hidden, and a failed creation is only skipped here; initUI checks for it
// afterwards. The callbacks hold a plain this, so they need the screen to be alive.
void MatchScreen::buildOverlays() {
    readyGameLayer_ = ReadyGameLayer::create();
    if (readyGameLayer_ != nullptr) {
        readyGameLayer_->setVisible(false);
        scene_.addChild(readyGameLayer_, kReadyZ);
    }
    gameOverLayer_ = GameOverLayer::create();
    if (gameOverLayer_ != nullptr) {
        gameOverLayer_->setVisible(false);
        gameOverLayer_->setupGameAgainCallback([this] { owner_.matchGameAgain(); });
        gameOverLayer_->setupBackCallback([this] { owner_.matchResultBack(); });
        gameOverLayer_->setupDrawCardCallback([this] { drawNiangCard(); });
        gameOverLayer_->setupGameOverShowCompleteCallback([this] { owner_.matchResultShown(); });
        scene_.addChild(gameOverLayer_, kGameOverZ);
    }
    drawNiangCardLayer_ = QYDrawNiangCardLayer::create();
    if (drawNiangCardLayer_ != nullptr) {
        drawNiangCardLayer_->setupLookCardInfoCallbakc([this](int cardNumber) {
            // A number outside the cards (a server's 0) still opens a
            // card's page, the nearest one, not a plain lobby.
            owner_.matchLookCard(std::clamp(cardNumber, 1, kCardCount));
        });
        drawNiangCardLayer_->setVisible(false);
        scene_.addChild(drawNiangCardLayer_, kDrawCardZ);
    }
}

// Turns cleared pairs into bar widths. With a texture 350 pixels wide and 7 of 35 pairs, w = 7 /
// 35 × 350 = 70: the left bar shows its first 70 pixels and its head moves 70 to the right. The
// counts become float first, as whole-number division would give 0 until the last pair.
void MatchScreen::updateProgress() {
    const float pairs = static_cast<float>(board_.gridWidth() * board_.gridHeight()) * 0.5f;  // 35
    // Read from the texture because the bar's own rect has been cut and no longer tells the full
    // width. Without a texture the bar stays at 0.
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
        // Grows from the other end: in the same example the rect starts at 350 - 70 = 280, so the
        // right edge of the picture shows, and the head moves 70 to the left.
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

IconSprite* MatchScreen::spriteAt(int x, int y) const {
    // iconSprites_ is looked up by the board's own index, so drawMap has to fill it in that order.
    // Callers get null for an index outside the vector, also before the first deal.
    const int index = board_.indexToVectorIndex(x, y);
    if (index < 0 || index >= static_cast<int>(iconSprites_.size())) {
        return nullptr;
    }
    return iconSprites_[static_cast<std::size_t>(index)];
}

// The board is dealt first because both branches read the cell values. A vector with sprites in it
// means a restart, which changes their types instead of making new ones.
void MatchScreen::dealBoard() {
    board_.dealNewBoard();
    if (iconSprites_.empty()) {
        drawMap();
    } else {
        refreshIconMap();
    }
}

void MatchScreen::drawMap() {
    if (!iconSprites_.empty()) {
        return;  // once per scene; restarts reuse the sprites
    }
    // x outside and y inside fixes the order of the vector: with a grid 7 high, tile (2, 3)
    // becomes entry 2 × 7 + 3 = 17. Swapping the loops would make spriteAt return the wrong tiles.
    for (int x = 0; x < board_.gridWidth(); ++x) {
        for (int y = 0; y < board_.gridHeight(); ++y) {
            const engine::Vec2 at = toVec(board_.indexToScenePosition(x, y));
            IconSprite* icon = IconSprite::createWithType(board_.cellValue(x, y));
            icon->setPosition(at);
            scene_.addChild(icon, kTileZ);
            iconSprites_.push_back(icon);
            engine::Sprite* frame = engine::Sprite::create("images/icon_bottom_bg_k.png");
            if (frame != nullptr) {
                frame->setAnchorPoint(engine::Vec2(0.5f, 0.5f));
                frame->setPosition(at);
                scene_.addChild(frame, kTileFrameZ);
            }
        }
    }
}

// Draws the found link and then carries out the move through clearIcon. Calling it just to redraw
// would count the same pair again.
void MatchScreen::drawLine() {
    engine::DrawNode* line = engine::DrawNode::create(2.0f);
    scene_.addChild(line, kLinkLineZ);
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

// p1 and p2 are the two ends of the link. The owner counts the pair first, because removing it
// from the board can end the match, and the result is judged by that count. The sprites stay in
// iconSprites_ after destroyIcon, so the index of the other tiles does not shift.
void MatchScreen::clearIcon(BoardVec2 p1, BoardVec2 p2, engine::DrawNode* drawNode) {
    owner_.matchPairCleared();
    IconSprite* first = spriteAt(p1.ix(), p1.iy());
    IconSprite* second = spriteAt(p2.ix(), p2.iy());
    if (first != nullptr) {
        first->destroyIcon([] {});
    }
    // The reference keeps the line alive until the callback given to the second icon has run, even
    // if the scene has dropped it by then.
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

// Covers each cell, also those already cleared, so a sprite that was destroyed earlier takes its
// type from the new deal.
void MatchScreen::refreshIconMap() {
    for (int x = 0; x < board_.gridWidth(); ++x) {
        for (int y = 0; y < board_.gridHeight(); ++y) {
            if (IconSprite* icon = spriteAt(x, y)) {
                icon->changeIconTypeWithAnimation(board_.cellValue(x, y));
            }
        }
    }
}

void MatchScreen::boardTileSelected(int x, int y) {
    if (IconSprite* icon = spriteAt(x, y)) {
        icon->setupSelected(true);
    }
}

void MatchScreen::boardTileDeselected(int x, int y) {
    if (IconSprite* icon = spriteAt(x, y)) {
        icon->setupSelected(false);
    }
}

void MatchScreen::boardLinkFound() {
    drawLine();
}

void MatchScreen::boardRefreshAll() {
    refreshIconMap();
}

void MatchScreen::boardGameOver() {
    owner_.matchBoardEmpty();
}

// ---------------------------------------------------------------------------
// the flows

void MatchScreen::playReadyGo(const Callback& done) {
    readyGameLayer_->setVisible(true);
    readyGameLayer_->startAniamtion(nullptr, done);
}

void MatchScreen::playReadyGo(const Callback& progressDone, const std::function<bool()>& condition,
                              const Callback& done) {
    readyGameLayer_->setVisible(true);
    readyGameLayer_->startAniamtion(progressDone, condition, done);
}

// The done callback of the stopped run is not called, so the caller has to start the match itself,
// as reconnectAfterForeground does.
void MatchScreen::cutReadyGo() {
    // Hiding does not stop the overlay's run: left going, its end would hide
    // a later run early and start that match.
    if (engine::Node* bar = readyGameLayer_->getProgressBar()) {
        bar->stopAllActions();
    }
    readyGameLayer_->setVisible(false);
}

// True only for the call that starts the match; the caller ties its own start-up to it, and later
// calls do not restart the music.
bool MatchScreen::startMatch() {
    if (board_.isGameStarted()) {
        return false;
    }
    board_.setGameStarted(true);
    QYMusicUtil::getInstrins()->playBgSound(0);
    return true;
}

void MatchScreen::showResultFrom(engine::Ref* object) {
    auto* result = dynamic_cast<QYGameResultInfoModel*>(object);
    if (result == nullptr) {
        return;
    }
    result->printDescription();
    // The values are copied into the screen's own object, which stays for the overlay after the
    // posted one is released.
    gameResultInfo_->setIsWin(result->getIsWin());
    gameResultInfo_->setGainedExp(result->getGainedExp());
    gameResultInfo_->setGainedNubi(result->getGainedNubi());
    showGameResult();
}

void MatchScreen::showGameResult() {
    engine::log("展示游戏结果页面");
    QYMusicUtil::getInstrins()->stopBgSound();
    gameResultInfo_->printDescription();
    gameOverLayer_->showWithInfo(QYUserData::userInfo, QYPlayerData::opponentInfo,
                                 gameResultInfo_.get());
}

void MatchScreen::showDrawCardResult(engine::Ref* object) {
    if (auto* result = dynamic_cast<QYDrawCardResultInfoModel*>(object)) {
        drawNiangCardLayer_->showWithInfo(result);
    }
}

void MatchScreen::refreshNubiCount() {
    gameOverLayer_->setupNubiCount(QYUserData::nubiCount.load());
}

void MatchScreen::drawNiangCard() {
    // A count of 49 gets the toast, 50 sends the request. Nothing is deducted here; the overlay
    // shows what nubiCount holds when refreshNubiCount runs.
    if (QYUserData::nubiCount.load() >= kDrawCardNubi) {
        QYNetControl::sendDrawNiangCardAward();
    } else {
        QYToastUtil::makeToast(&scene_, "images/qy_toast_nbBuGou.png");
    }
}

// ---------------------------------------------------------------------------
// leaving and work for the main thread

void MatchScreen::leaveToLobby(int showCardIndex) {
    if (isLeavingScene_) {
        return;
    }
    // Without a maker, or when it returns null, the match stays on screen and the flag stays
    // unset, so leaving can be tried again.
    engine::Scene* lobby = lobbyMaker() ? lobbyMaker()(showCardIndex) : nullptr;
    if (lobby == nullptr) {
        engine::log("MatchScreen: no lobby scene to return to (card index %d)", showCardIndex);
        return;
    }
    engine::Director::getInstance().replaceScene(lobby);
    // Keeps a second press from building another lobby for one second. These lines still use the
    // scene after replaceScene, so the swap must not destroy it at once.
    isLeavingScene_ = true;
    scene_.unschedule(kLeaveTimer);
    scene_.scheduleOnce(
        kLeaveTimer, [this](float) { isLeavingScene_ = false; }, 1.0f);
}

void MatchScreen::onMainThread(Callback work) const {
    engine::runOnMainThreadIfAlive(alive_.watch(), std::move(work));
}

std::function<void(engine::Ref*)> MatchScreen::observeOnMainThread(
    std::function<void(engine::Ref*)> work) const {
    // Taken here, on the main thread; the callback may run on any thread.
    const engine::LifetimeToken::Watch alive = alive_.watch();
    return [alive, work = std::move(work)](engine::Ref* object) {
        // Holds the object until the main thread has used it, as the poster may release it once
        // this call returns. work is copied into each task because the observer can be called many
        // times.
        engine::RefPtr<engine::Ref> keep(object);
        engine::runOnMainThreadIfAlive(alive, [work, keep] { work(keep.get()); });
    };
}
