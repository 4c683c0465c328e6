/*
 * Runs the built-in player frame by frame: update() notices a change of scene, deals with a front
 * alert, and otherwise passes the frame to the lobby, random match or friend fight. The parts act
 * through the shared hands_, and scene_.wait is the pause they have in common. Finished matches
 * are counted when their scene is left, which is what the lobby later compares with the wanted
 * number. The lobby's steps stand in order of priority, and an early return keeps the later ones
 * from acting in the same frame.
 */
#include "app/session/AutoPlayer.h"

#include <string>

#include "app/session/AccountLines.h"
#include "data/QYPlayerData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/ui/Button.h"
#include "match/GamePKScene.h"
#include "match/GameScene.h"
#include "match/MatchSuccessLayer.h"
#include "overlays/QYAlertUtil.h"
#include "shell/QYGameRulesLayer.h"
#include "shell/StartGameScene.h"

namespace {

// Game seconds an alert must have been up before it is pressed.
constexpr float kAlertPopIn = 1.0f;
// Game seconds of rest after a new scene, an answered alert or a press on match.
constexpr float kSettle = 1.0f;

}  // namespace

// Members are built in the header's order, which matters: hands_ comes before the parts that are
// given it, and match_ before fight_, which keeps a reference to it.
AutoPlayer::AutoPlayer(const AutoplayPlan& plan, Output output)
    : matches_(plan.matches),
      holdLobby_(plan.holdLobby),
      hands_(std::move(output),
             [this](float low, float high) {
                 // random_ starts from a fixed seed, so the draws follow the same sequence in each
                 // run of a build.
                 std::uniform_real_distribution<float> between(low, high);
                 return between(random_);
             }),
      match_(hands_, plan),
      fight_(hands_, match_, plan.fight),
      friends_(plan.friends, hands_),
      cards_(hands_) {
    cards_.setVisit(plan.visitCards);
}

// --- the frame ------------------------------------------------------------------

void AutoPlayer::update(float dt) {
    engine::Scene* scene = engine::Director::getInstance().getRunningScene();
    if (scene == nullptr || run_.leaving) {
        return;
    }
    if (scene != scene_.scene) {
        enterScene(scene);
    }
    // Counts down under an alert as well and may go below zero; the steps test for `<= 0` or `>
    // 0`.
    scene_.wait -= dt;
    if (alertStep(scene, dt)) {
        return;
    }
    if (auto* lobby = dynamic_cast<StartGameScene*>(scene)) {
        lobbyStep(*lobby, dt);
    } else if (auto* game = dynamic_cast<GameScene*>(scene)) {
        // The `false` is the stall flag, which only a fight's plan can set.
        if (match_.step(game->getScreen(), scene_.wait, dt, false) ==
            AutoPlayerMatch::Shows::Result) {
            match_.resultStep(game->getScreen(), scene_.wait);
        }
    } else if (auto* fight = dynamic_cast<GamePKScene*>(scene)) {
        fight_.step(*fight, scene_.wait, dt);
    }
}

void AutoPlayer::enterScene(engine::Scene* scene) {
    // Until it is cleared below, scene_ still describes the scene being left; the hooks and the
    // counting depend on that.
    const bool isLobby = dynamic_cast<StartGameScene*>(scene) != nullptr;
    if (isLobby) {
        friends_.enterLobby();
    } else if (scene_.lobby) {
        friends_.leaveLobbyForFight();
    }
    // A fight counts however it ended, with its rematches; a random match
    // once it had a result.
    if (scene_.fight) {
        // Read before fight_.enter() zeroes the rematches: a fight with two of them adds 3. In the
        // same way resultPrinted() is asked before match_.reset().
        run_.played += fight_.matchesPlayed();
    } else if (scene_.match && match_.resultPrinted()) {
        ++run_.played;
    }
    scene_ = {};
    scene_.scene = scene;
    scene_.lobby = isLobby;
    scene_.fight = dynamic_cast<GamePKScene*>(scene) != nullptr;
    scene_.match = scene_.fight || dynamic_cast<GameScene*>(scene) != nullptr;
    scene_.wait = kSettle;
    // Called for each new scene, not just for a lobby.
    cards_.enterLobby();
    fight_.enter();
    match_.reset();
}

bool AutoPlayer::alertStep(engine::Scene* scene, float dt) {
    // An invitation is not one of these alerts: the friend plan answers it
    // or leaves it alone.
    const QYAlertUtil::Shown alert = QYAlertUtil::frontAlert(scene);
    if (!alert) {
        scene_.alertSeen = -1;
        return false;
    }
    // The first frame counts as well: at dt 0.25 the sum reaches 1.0 in the fourth frame, and the
    // alert is pressed then.
    scene_.alertSeen = scene_.alertSeen < 0 ? dt : scene_.alertSeen + dt;
    // Returning true also keeps the fight from being played underneath the alert.
    if (scene_.fight && fight_.leavesAlertAlone(alert.kind)) {
        return true;
    }
    if (scene_.alertSeen < kAlertPopIn) {
        return true;
    }
    engine::log("autoplay: answering the alert %s", alert.picture().c_str());
    // takeExitAlertLook() comes last, so it is not called in a fight or for an alert without a
    // cancel button.
    if (!scene_.fight && alert.cancel != nullptr && match_.takeExitAlertLook()) {
        hands_.press(alert.cancel);  // opened to look at it
    } else {
        hands_.press(alert.ok);
        if (scene_.fight) {
            fight_.alertAnswered();  // the exit alert of quitting, or another
        }
    }
    // The next alert gets its own pop-in time; one that stays up is pressed again after another
    // full count.
    scene_.alertSeen = -1;
    scene_.wait = kSettle;
    return true;
}

// --- lobby ------------------------------------------------------------------------

void AutoPlayer::lobbyStep(StartGameScene& lobby, float dt) {
    if (!scene_.printedLobby) {
        hands_.print("lobby");
        scene_.printedLobby = true;
    }
    MatchSuccessLayer* success = lobby.getMatchSuccessLayer();
    bool shown = success != nullptr && success->isVisible();
    if (shown && !scene_.printedMatched) {
        hands_.print("matched " + QYPlayerData::opponentInfo->getName());
    }
    // Follows the overlay's visibility, so each new appearance prints one line, even while the
    // player is waiting.
    scene_.printedMatched = shown;
    if (scene_.wait > 0 || lobby.getIsMatching()) {
        return;
    }
    if (accountLines_ != nullptr) {
        if (accountLines_->addPending()) {
            return;  // a new friend's answer first
        }
        friends_.setAddedUid(accountLines_->addedUid());
    }
    // Once per run, like a new player: a look at the rules first.
    if (!run_.readRules) {
        // Takes two passes: the first opens the rules, a later one finds them visible, closes them
        // and marks them read.
        QYGameRulesLayer* rules = lobby.getRulesLayer();
        if (rules != nullptr && rules->isVisible()) {
            hands_.tapButton(rules, "btn_back");
            run_.readRules = true;
        } else {
            // If the button can't be tapped, the rules count as read, so the player doesn't get
            // stuck here.
            run_.readRules = !hands_.tapButton(&lobby, "btn_rules");
        }
        scene_.wait = hands_.pace(1.5f, 2.0f);
        return;
    }
    if (cards_.lobbyStep(lobby, scene_.wait)) {
        return;
    }
    if (holdLobby_) {
        return;  // the account lines end the run
    }
    // `>=` because one fight can add several: with matches 2, a fight with two rematches brings
    // the count from 0 to 3. Zero means no limit.
    if ((matches_ > 0 && run_.played >= matches_) || friends_.wantsToLeave()) {
        // If the tap fails, leaving stays false and the next frame tries again.
        if (hands_.tapButton(&lobby, "btn_back")) {
            run_.leaving = true;
        }
        return;
    }
    if (friends_.active()) {
        friends_.lobbyStep(lobby, dt);
        return;
    }
    hands_.tapButton(&lobby, "btn_match");
    scene_.wait = kSettle;
}
