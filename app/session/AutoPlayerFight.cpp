/*
 * Plays a friend fight on top of AutoPlayerMatch, which handles the board and the result line, and
 * adds the stay in the background, quitting, stalling and rematches. Each frame step() checks
 * these in a fixed order before it lets the match part play. State has three lifetimes: fight_
 * lasts for the scene, rematch_ for one match in it, background_ for the whole run. While the loop
 * is stopped, whileStopped() takes over and watches the clock until play can resume.
 */
#include "app/session/AutoPlayerFight.h"

#include <string>

#include "app/session/AutoPlayerMatch.h"
#include "app/session/Hands.h"
#include "board/BoardModel.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "data/QYDataAccess.h"
#include "data/QYPlayerData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/platform/Application.h"
#include "engine/ui/Button.h"
#include "match/GameOverLayer.h"
#include "match/GamePKScene.h"
#include "match/MatchScreen.h"

namespace {

constexpr int kPairs = MatchScreen::kPairCount;
constexpr float kSettle = 1.0f;

// Pairs an alert kind with the word its line ends in. A kind without a row in the table below is
// left for the player to answer.
struct AlertName {
    QYAlertUtil::Kind kind;
    const char* name;
};

// The interruption alerts of a fight, and their lines' names.
constexpr AlertName kInterruptions[] = {
    {QYAlertUtil::Kind::GameInterruption, "interrupted"},
    {QYAlertUtil::Kind::FriendFightRoomTimeOut, "timeout"},
    {QYAlertUtil::Kind::Disconnect, "disconnect"},
    {QYAlertUtil::Kind::FriendFightGameOver, "over"},
};

std::string outOfPairs(int n) {
    return std::to_string(n) + "/" + std::to_string(kPairs);
}

}  // namespace

AutoPlayerFight::AutoPlayerFight(const Hands& hands, AutoPlayerMatch& match, const FightPlan& plan)
    : hands_(hands), match_(match), plan_(plan) {}

// background_ is not reset here, so the stay happens once per run, not once per fight.
void AutoPlayerFight::enter() {
    fight_ = {};
    rematch_ = {};
}

void AutoPlayerFight::step(GamePKScene& fight, float& wait, float dt) {
    MatchScreen& screen = fight.getScreen();
    if (!fight_.printedFight) {
        hands_.print("fight " + QYPlayerData::opponentInfo->getName());
        fight_.printedFight = true;
    }
    // Runs on through rematches, since rematchStarted() leaves it alone: a backgroundAt of 90 may
    // fall in the second match. Zero fires in the first frame, a negative value never.
    fight_.time += dt;
    if (plan_.backgroundAt >= 0 && !background_.went &&
        fight_.time >= static_cast<float>(plan_.backgroundAt)) {
        enterBackground();
        return;
    }
    // A printed result with both overlays gone means the board is back for another match. The card
    // layer is checked too, because the old match isn't over for the player while it shows.
    if (match_.resultPrinted() && !screen.gameOverLayer()->isVisible() &&
        !screen.drawNiangCardLayer()->isVisible()) {
        rematchStarted();
    }
    // Read after rematchStarted(), which may just have reset match_.
    const int ownClears = match_.ownClears();
    if (plan_.quitAfter > 0 && !fight_.quitting && !screen.board().isGameOver() &&
        ownClears >= plan_.quitAfter && wait <= 0) {
        // Set only if the tap worked; a failed one is repeated after the pause. With quitAfter 3
        // the player goes on at 2 clears and taps at 3.
        fight_.quitting = hands_.tapButton(screen.backButton(), screen.backButton()->getName());
        wait = kSettle;
        return;
    }
    // Standing still after N clears, so that the room times out.
    const bool stalled = plan_.stallAfter > 0 && ownClears >= plan_.stallAfter;
    if (match_.step(screen, wait, dt, stalled) == AutoPlayerMatch::Shows::Result) {
        resultStep(screen, wait);
    }
}

bool AutoPlayerFight::leavesAlertAlone(QYAlertUtil::Kind kind) {
    for (const AlertName& interruption : kInterruptions) {
        if (kind == interruption.kind) {
            // Asked every frame the alert is up, so the flag keeps it to one line per fight scene.
            if (!fight_.printedAlert) {
                hands_.print(std::string("alert ") + interruption.name);
                fight_.printedAlert = true;
            }
            return true;
        }
    }
    return false;
}

void AutoPlayerFight::alertAnswered() {
    // Other alerts of the fight are answered without a line.
    if (fight_.quitting) {
        hands_.print("quit");
    }
}

void AutoPlayerFight::resultStep(MatchScreen& screen, float& wait) {
    if (!match_.resultPrinted()) {
        // False means there is nothing to print yet; the next frame asks again, and "final" always
        // follows the result line.
        if (!match_.printResult()) {
            return;
        }
        int own = 0;
        int other = 0;
        {
            // Both counts are read during one access, and the inner block ends it before the line
            // is printed.
            QYDataAccess access;
            own = QYPlayerData::leftCleanCountOfPKGame.load();
            other = QYPlayerData::rightCleanCountOfPKGame.load();
        }
        hands_.print("final " + outOfPairs(own) + " " + outOfPairs(other));
        wait = hands_.pace(1.5f, 2.5f);  // reading the result
        return;
    }
    // With rematch 2 the player asks after the fight (0 played) and after the first rematch (1);
    // after the second it leaves through the match part.
    if (fight_.rematches < plan_.rematch) {
        rematchStep(screen, wait);
    } else {
        match_.resultStep(screen, wait);
    }
}

void AutoPlayerFight::rematchStep(MatchScreen& screen, float& wait) {
    GameOverLayer* over = screen.gameOverLayer();
    const RematchState state = over->getGameAgainBtnState();
    if (state == RematchState::FriendGone) {
        if (!rematch_.printedFriendLeft) {
            hands_.print("friend left");
            rematch_.printedFriendLeft = true;
            wait = kSettle;
        }
        // The line above sets a pause, so back is pressed a moment later, and again after each
        // pause while the result is still shown.
        if (wait <= 0) {
            hands_.tapButton(over, "btn_btmBack");
            wait = kSettle;
        }
        return;
    }
    if (wait > 0) {
        return;
    }
    // One press for each state: having pressed while idle doesn't stop the player from pressing
    // again once the friend invites. In other states the check below prevents a press.
    bool& pressed =
        state == RematchState::Invited ? rematch_.pressedAgainInvited : rematch_.pressedAgainIdle;
    if ((state == RematchState::Idle || state == RematchState::Invited) && !pressed &&
        hands_.tapButton(over, "btn_btmAgain")) {
        hands_.print("again");
        pressed = true;
        wait = kSettle;
    }
}

void AutoPlayerFight::rematchStarted() {
    hands_.print("rematch");
    ++fight_.rematches;
    rematch_ = {};
    // Needed to clear the printed result; otherwise step() would take the next frame for yet
    // another rematch.
    match_.reset();
}

void AutoPlayerFight::enterBackground() {
    // The hooks a minimised window goes through: the frame loop stops, the
    // application hears of it; the stay is real time, with the loop held.
    background_.went = true;
    // Marks the stop as this player's own, which whileStopped() checks before it restarts
    // anything.
    background_.in = true;
    // Taken from the steady clock because game time stands still while the loop is stopped, and a
    // change of the system time cannot shift it.
    background_.until = std::chrono::steady_clock::now() +
                        std::chrono::duration_cast<std::chrono::steady_clock::duration>(
                            std::chrono::duration<double>(plan_.backgroundFor));
    hands_.print("background");
    engine::Director::getInstance().stopAnimation();
    if (engine::Application* app = engine::Application::getInstance()) {
        app->applicationDidEnterBackground();
    }
}

void AutoPlayerFight::whileStopped() {
    // Returns at once if the loop was stopped for another reason, so a real stay in the background
    // is not cut short.
    if (!background_.in || std::chrono::steady_clock::now() < background_.until) {
        return;
    }
    background_.in = false;
    if (engine::Application* app = engine::Application::getInstance()) {
        app->applicationWillEnterForeground();
    }
    // Mirrors enterBackground(): the application hears of the return first, then the frames start
    // again.
    engine::Director::getInstance().startAnimation();
    hands_.print("foreground");
}
