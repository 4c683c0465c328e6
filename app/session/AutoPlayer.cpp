#include "app/session/AutoPlayer.h"

#include <algorithm>
#include <mutex>
#include <string>

#include "board/BoardModel.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "data/QYDrawCardResultInfoModel.h"
#include "data/QYGameResultInfoModel.h"
#include "data/QYPlayerData.h"
#include "data/QYUserData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/core/NotificationCenter.h"
#include "engine/scene/Sprite.h"
#include "engine/ui/Button.h"
#include "friends/QYGameInviteeAlertLayer.h"
#include "match/GameOverLayer.h"
#include "match/GamePKScene.h"
#include "match/GameScene.h"
#include "match/MatchScreen.h"
#include "match/MatchSuccessLayer.h"
#include "net/NotificationNames.h"
#include "shell/QYGameRulesLayer.h"
#include "shell/StartGameScene.h"

namespace {

constexpr int kPairs = BoardModel::kCellCount / 2;
constexpr int kDrawCost = 50;  // a card draw needs at least this much Nubi
constexpr int kAlertZOrder = 9900;
constexpr float kAlertPopIn = 1.0f;
constexpr float kSettle = 1.0f;
constexpr float kCardAnswerTimeOut = 10.0f;

std::string pictureOf(engine::Node* node) {
    if (auto* sprite = dynamic_cast<engine::Sprite*>(node)) {
        if (sprite->getTexture() != nullptr) {
            return sprite->getTexture()->getKey();
        }
    }
    return {};
}

engine::Button* firstButton(engine::Node* node) {
    if (auto* button = dynamic_cast<engine::Button*>(node)) {
        return button;
    }
    for (engine::Node* child : node->getChildren()) {
        if (engine::Button* found = firstButton(child)) {
            return found;
        }
    }
    return nullptr;
}

engine::Vec2 centreOf(const engine::Node* node) {
    engine::Size size = node->getContentSize();
    return node->convertToWorldSpace(engine::Vec2(size.width / 2, size.height / 2));
}

}  // namespace

// What the notifications reported; filled on the receive thread.
struct AutoPlayer::Reports {
    std::mutex mutex;
    bool hasResult = false;
    bool win = false;
    int exp = 0;
    int nubi = 0;
    bool hasCard = false;
    bool gotCard = false;
    int cardNumber = 0;
};

AutoPlayer::AutoPlayer(const AutoplayPlan& plan, Output output)
    : matches_(plan.matches),
      holdLobby_(plan.holdLobby),
      pairSeconds_(static_cast<float>(plan.pace)),
      output_(std::move(output)),
      reports_(std::make_shared<Reports>()),
      cards_(CardVisitor::Hands{
          [this](engine::Vec2 point) { tap(point); },
          [this](engine::Vec2 from, float dx) { drag(from, dx); },
          [this](engine::Node* root, const std::string& name) { return tapButton(root, name); },
          [this](const std::string& line) { print(line); },
          [this](float low, float high) { return pace(low, high); }}) {
    auto& center = engine::NotificationCenter::getInstance();
    std::shared_ptr<Reports> reports = reports_;
    const auto takeResult = [reports](engine::Ref* object) {
        auto* result = dynamic_cast<QYGameResultInfoModel*>(object);
        if (result == nullptr) {
            return;
        }
        std::lock_guard<std::mutex> lock(reports->mutex);
        reports->hasResult = true;
        reports->win = result->getIsWin();
        reports->exp = result->getGainedExp();
        reports->nubi = result->getGainedNubi();
    };
    center.addObserver(this, notifications::kGetStandAloneGameResult, takeResult);
    center.addObserver(this, notifications::kGetFriendFightGameResult, takeResult);
    center.addObserver(this, notifications::kGetDrawNiangCardResult,
                       [reports](engine::Ref* object) {
                           auto* draw = dynamic_cast<QYDrawCardResultInfoModel*>(object);
                           if (draw == nullptr) {
                               return;
                           }
                           std::lock_guard<std::mutex> lock(reports->mutex);
                           reports->hasCard = true;
                           reports->gotCard = draw->getIsGetCard();
                           reports->cardNumber = draw->getCardNumber();
                       });
    explore_ = plan.explore;
    fightPlan_ = plan.fight;
    cards_.setVisit(plan.visitCards);
    setupFriends(plan.friends);
}

void AutoPlayer::setupFriends(const FriendPlan& plan) {
    friends_ = std::make_unique<AutoPlayerFriends>(
        plan, [this](const std::string& line) { print(line); },
        [this](engine::Node* node) {
            auto* button = dynamic_cast<engine::Button*>(node);
            if (button == nullptr || !button->isEnabled() || !button->isVisibleInHierarchy()) {
                return false;
            }
            tap(centreOf(button));
            return true;
        },
        [this](float low, float high) { return pace(low, high); });
}

AutoPlayer::~AutoPlayer() {
    engine::NotificationCenter::getInstance().removeAllObservers(this);
}

void AutoPlayer::print(const std::string& line) {
    if (output_) {
        output_(line);
    }
}

float AutoPlayer::pace(float low, float high) {
    std::uniform_real_distribution<float> between(low, high);
    return between(random_);
}

// --- finding and touching -----------------------------------------------------

engine::Node* AutoPlayer::findVisibleNamed(engine::Node* root, const std::string& name) {
    if (root == nullptr || !root->isVisible()) {
        return nullptr;
    }
    if (root->getName() == name) {
        return root;
    }
    for (engine::Node* child : root->getChildren()) {
        if (engine::Node* found = findVisibleNamed(child, name)) {
            return found;
        }
    }
    return nullptr;
}

engine::Node* AutoPlayer::findAlert(engine::Scene* scene) {
    if (scene == nullptr) {
        return nullptr;
    }
    const auto& children = scene->getChildren();
    for (auto it = children.rbegin(); it != children.rend(); ++it) {
        engine::Node* child = *it;
        if (child->getLocalZOrder() < kAlertZOrder) {
            break;  // drawing order: the alerts are the last children
        }
        if (dynamic_cast<QYGameInviteeAlertLayer*>(child) != nullptr) {
            continue;  // an invitation is answered (or left alone) by plan
        }
        if (child->isVisible() && firstButton(child) != nullptr) {
            return child;
        }
    }
    return nullptr;
}

void AutoPlayer::tap(engine::Vec2 point) {
    engine::TouchDispatcher& touches = engine::Director::getInstance().getTouchDispatcher();
    touches.handleTouch(engine::TouchPhase::Began, 0, point);
    touches.handleTouch(engine::TouchPhase::Ended, 0, point);
}

void AutoPlayer::drag(engine::Vec2 from, float dx) {
    // Moves of a finger on a frame's time each: at most 25 points.
    constexpr float kMove = 25.0f;
    engine::TouchDispatcher& touches = engine::Director::getInstance().getTouchDispatcher();
    touches.handleTouch(engine::TouchPhase::Began, 0, from);
    engine::Vec2 at = from;
    float left = dx;
    while (left != 0) {
        const float step = left > 0 ? std::min(left, kMove) : std::max(left, -kMove);
        at.x += step;
        left -= step;
        touches.handleTouch(engine::TouchPhase::Moved, 0, at);
    }
    touches.handleTouch(engine::TouchPhase::Ended, 0, at);
}

bool AutoPlayer::tapButton(engine::Node* root, const std::string& name) {
    auto* button = dynamic_cast<engine::Button*>(findVisibleNamed(root, name));
    if (button == nullptr || !button->isEnabled()) {
        return false;
    }
    tap(centreOf(button));
    return true;
}

// --- the frame ------------------------------------------------------------------

void AutoPlayer::update(float dt) {
    engine::Scene* scene = engine::Director::getInstance().getRunningScene();
    if (scene == nullptr || leaving_) {
        return;
    }
    if (scene != scene_) {
        enterScene(scene);
    }
    wait_ -= dt;
    lastDt_ = dt;
    if (sceneIsFight_ ? fightAlert(scene, dt) : answerAlert(scene, dt)) {
        return;
    }
    if (auto* lobby = dynamic_cast<StartGameScene*>(scene)) {
        lobbyStep(*lobby);
    } else if (auto* game = dynamic_cast<GameScene*>(scene)) {
        matchStep(game->getScreen());
    } else if (auto* fight = dynamic_cast<GamePKScene*>(scene)) {
        fightStep(*fight, dt);
    }
}

void AutoPlayer::enterScene(engine::Scene* scene) {
    const bool isLobby = dynamic_cast<StartGameScene*>(scene) != nullptr;
    if (friends_ && isLobby) {
        friends_->enterLobby();
    } else if (friends_ && sceneIsLobby_) {
        friends_->leaveLobbyForFight();
    }
    sceneIsLobby_ = isLobby;
    // A fight counts however it ended; a random match once it had a result.
    if (sceneIsFight_ || (sceneIsMatch_ && printedResult_)) {
        ++played_;
    }
    scene_ = scene;
    sceneIsFight_ = dynamic_cast<GamePKScene*>(scene) != nullptr;
    sceneIsMatch_ = sceneIsFight_ || dynamic_cast<GameScene*>(scene) != nullptr;
    wait_ = kSettle;
    alertSeen_ = -1;
    printedLobby_ = false;
    printedMatched_ = false;
    cards_.enterLobby();
    printedFight_ = false;
    fightTime_ = 0;
    quitting_ = false;
    printedAlert_ = false;
    rematches_ = 0;
    resetMatch();
}

void AutoPlayer::resetMatch() {
    pressedAgainIdle_ = false;
    pressedAgainInvited_ = false;
    printedFriendLeft_ = false;
    printedLeft_ = 0;
    printedRight_ = 0;
    boardStarted_ = false;
    hasSecondTap_ = false;
    printedResult_ = false;
    followed_ = false;
    resultShown_ = 0;
    cardRequested_ = false;
    cardWaited_ = 0;
    printedCard_ = false;
    cardShown_ = 0;
    std::lock_guard<std::mutex> lock(reports_->mutex);
    reports_->hasResult = false;
    reports_->hasCard = false;
}

std::string AutoPlayer::alertPicture(engine::Node* alert) {
    return alert->getChildren().empty() ? std::string() : pictureOf(alert->getChildren().front());
}

void AutoPlayer::tapAlertOk(engine::Node* alert) {
    if (engine::Button* ok = firstButton(alert)) {
        // The ok button is the last one of the box; a one-button alert has
        // only it.
        engine::Button* last = ok;
        for (engine::Node* child : ok->getParent()->getChildren()) {
            if (auto* button = dynamic_cast<engine::Button*>(child)) {
                last = button;
            }
        }
        tap(centreOf(last));
    }
}

bool AutoPlayer::answerAlert(engine::Scene* scene, float dt) {
    engine::Node* alert = findAlert(scene);
    if (alert == nullptr) {
        alertSeen_ = -1;
        return false;
    }
    if (alertSeen_ < 0) {
        alertSeen_ = 0;
    }
    alertSeen_ += dt;
    if (alertSeen_ < kAlertPopIn) {
        return true;
    }
    engine::log("autoplay: answering the alert %s", alertPicture(alert).c_str());
    if (exitAlertOpen_) {
        // The exit alert opened to look at it: cancel (its first button).
        exitAlertOpen_ = false;
        if (engine::Button* cancel = firstButton(alert)) {
            tap(centreOf(cancel));
        }
        alertSeen_ = -1;
        wait_ = kSettle;
        return true;
    }
    tapAlertOk(alert);
    alertSeen_ = -1;
    wait_ = kSettle;
    return true;
}

// --- lobby ------------------------------------------------------------------------

void AutoPlayer::lobbyStep(StartGameScene& lobby) {
    if (!printedLobby_) {
        print("lobby");
        printedLobby_ = true;
    }
    MatchSuccessLayer* success = lobby.getMatchSuccessLayer();
    bool shown = success != nullptr && success->isVisible();
    if (shown && !printedMatched_) {
        print("matched " + QYPlayerData::opponentInfo->getName());
    }
    printedMatched_ = shown;
    if (wait_ > 0 || lobby.getIsMatching()) {
        return;
    }
    // Once per run, like a new player: a look at the rules first.
    if (!readRules_) {
        QYGameRulesLayer* rules = lobby.getRulesLayer();
        if (rules != nullptr && rules->isVisible()) {
            tapButton(rules, "btn_back");
            readRules_ = true;
        } else {
            readRules_ = !tapButton(&lobby, "btn_rules");
        }
        wait_ = pace(1.5f, 2.0f);
        return;
    }
    if (cards_.lobbyStep(lobby, wait_)) {
        return;
    }
    if (holdLobby_) {
        return;  // the account lines end the run
    }
    const bool giveUp = friends_ && friends_->wantsToLeave();
    if ((matches_ > 0 && played_ >= matches_) || giveUp) {
        if (tapButton(&lobby, "btn_back")) {
            leaving_ = true;
        }
        return;
    }
    if (friends_ && friends_->active()) {
        friends_->lobbyStep(lobby, lastDt_);
        return;
    }
    tapButton(&lobby, "btn_match");
    wait_ = kSettle;
}

// --- match ------------------------------------------------------------------------

void AutoPlayer::matchStep(MatchScreen& screen) {
    const BoardModel& board = screen.board();
    while (printedLeft_ < board.leftCleanCount() && printedLeft_ < kPairs) {
        ++printedLeft_;
        print("cleared " + std::to_string(printedLeft_) + "/" + std::to_string(kPairs));
    }
    while (printedRight_ < board.rightCleanCount() && printedRight_ < kPairs) {
        ++printedRight_;
        print("opponent " + std::to_string(printedRight_) + "/" + std::to_string(kPairs));
    }
    QYDrawNiangCardLayer* draw = screen.drawNiangCardLayer();
    if (draw != nullptr && draw->isVisible()) {
        cardStep(screen);
        return;
    }
    GameOverLayer* over = screen.gameOverLayer();
    if (over != nullptr && over->isVisible()) {
        if (sceneIsFight_) {
            fightResultStep(screen);
        } else {
            resultStep(screen);
        }
        return;
    }
    boardStep(screen);
}

void AutoPlayer::planPair() {
    if (pairSeconds_ <= 0) {
        searchTime_ = pace(0.45f, 0.9f);
        betweenTime_ = pace(0.2f, 0.4f);
        return;
    }
    const float total = pairSeconds_ * pace(0.75f, 1.25f);
    betweenTime_ = 0.3f * total;
    searchTime_ = total - betweenTime_;
}

void AutoPlayer::boardStep(MatchScreen& screen) {
    BoardModel& board = screen.board();
    if (board.isGameOver() || !board.isGameStarted()) {
        return;
    }
    if (sceneIsFight_ && fightPlan_.stallAfter > 0 && printedLeft_ >= fightPlan_.stallAfter) {
        return;  // standing still, so that the room times out
    }
    if (!boardStarted_) {
        // "go": the first pair is looked for like every other one.
        boardStarted_ = true;
        planPair();
        wait_ = searchTime_;
        return;
    }
    if (explore_ && !exploredExit_ && printedLeft_ >= 5 && !hasSecondTap_ && wait_ <= 0) {
        exploredExit_ = true;
        exitAlertOpen_ = tapButton(screen.backButton(), screen.backButton()->getName());
        wait_ = kSettle;
        return;
    }
    // At most one frame's overshoot carries over; several touches may fall
    // into one long frame.
    wait_ = std::max(wait_, -lastDt_);
    for (int touches = 0; touches < 8 && wait_ <= 0 && !board.isGameOver(); ++touches) {
        boardTouch(board);
    }
}

void AutoPlayer::boardTouch(BoardModel& board) {
    if (hasSecondTap_) {
        BoardVec2 p = board.indexToScenePosition(secondTile_.ix(), secondTile_.iy());
        tap(engine::Vec2(p.x, p.y));
        hasSecondTap_ = false;
        planPair();
        wait_ += searchTime_;  // looking for the next pair
        return;
    }
    // The board's own link test, on a copy so the scene's board (its path,
    // its selection) is left to the touches.
    BoardModel copy = board;
    copy.setOwner(nullptr);
    for (int a = 0; a < BoardModel::kCellCount; ++a) {
        BoardVec2 pa(static_cast<float>(a / BoardModel::kGridHeight),
                     static_cast<float>(a % BoardModel::kGridHeight));
        int type = copy.cellValue(pa);
        if (type == 0) {
            continue;
        }
        for (int b = a + 1; b < BoardModel::kCellCount; ++b) {
            BoardVec2 pb(static_cast<float>(b / BoardModel::kGridHeight),
                         static_cast<float>(b % BoardModel::kGridHeight));
            if (copy.cellValue(pb) != type || !copy.isLink(pa, pb)) {
                continue;
            }
            // A tile left selected by an earlier touch would pair with the
            // first touch; touching it again deselects it first.
            for (const BoardVec2& selected : board.selectedPositions()) {
                BoardVec2 s = board.indexToScenePosition(selected.ix(), selected.iy());
                tap(engine::Vec2(s.x, s.y));
            }
            BoardVec2 p = board.indexToScenePosition(pa.ix(), pa.iy());
            tap(engine::Vec2(p.x, p.y));
            secondTile_ = pb;
            hasSecondTap_ = true;
            wait_ += betweenTime_;
            return;
        }
    }
    wait_ += 0.5f;  // nothing linkable now: the board reshuffles itself
}

void AutoPlayer::resultStep(MatchScreen& screen) {
    if (!printedResult_) {
        if (printResult()) {
            printedResult_ = true;
            wait_ = pace(1.5f, 2.5f);  // reading the result
        }
        return;
    }
    if (wait_ > 0) {
        return;
    }
    GameOverLayer* over = screen.gameOverLayer();
    if (!followed_) {
        // A liked opponent is followed (the button disables itself once
        // pressed, and is disabled for one already followed).
        followed_ = true;
        if (tapButton(over, "btn_concern")) {
            engine::log("autoplay: following the opponent");
            wait_ = pace(0.5f, 1.0f);
            return;
        }
    }
    if (printedCard_) {
        tapButton(over, "btn_btmBack");
        wait_ = kSettle;
        return;
    }
    if (cardRequested_) {
        cardWaited_ += kSettle;
        wait_ = kSettle;
        if (cardWaited_ > kCardAnswerTimeOut) {
            engine::log("autoplay: no answer to the card draw");
            print("card none");
            printedCard_ = true;
        }
        return;
    }
    if (QYUserData::nubiCount.load() >= kDrawCost) {
        cardRequested_ = tapButton(over, "btn_drawCard");
        wait_ = kSettle;
        return;
    }
    print("card none");
    printedCard_ = true;
}

bool AutoPlayer::printResult() {
    std::lock_guard<std::mutex> lock(reports_->mutex);
    if (!reports_->hasResult) {
        return false;
    }
    print(std::string("result ") + (reports_->win ? "win" : "fail") + " +" +
          std::to_string(reports_->exp) + " exp +" + std::to_string(reports_->nubi) + " nubi");
    return true;
}

void AutoPlayer::cardStep(MatchScreen& screen) {
    if (!printedCard_) {
        std::lock_guard<std::mutex> lock(reports_->mutex);
        if (reports_->hasCard && reports_->gotCard) {
            print("card " + std::to_string(reports_->cardNumber));
        } else {
            print("card none");
        }
        printedCard_ = true;
        wait_ = pace(1.5f, 2.5f);  // looking at the card
        return;
    }
    if (wait_ > 0) {
        return;
    }
    QYDrawNiangCardLayer* draw = screen.drawNiangCardLayer();
    if (explore_ && !exploredShare_ && draw->getShownCardNumber() > 0) {
        exploredShare_ = true;
        if (tapButton(draw, "btn_share")) {
            engine::log("autoplay: sharing the card");
            wait_ = 5.0f;  // the saved and the reward toasts
            return;
        }
    }
    // With a card: "look" opens it in the lobby's collection; without: "ok"
    // closes the panel and the result's back button follows.
    if (!tapButton(draw, "btn_look")) {
        tapButton(draw, "btn_ok");
    }
    wait_ = kSettle;
}
