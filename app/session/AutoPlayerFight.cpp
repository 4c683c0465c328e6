// The built-in player's friend-fight side: the fight's lines, the result
// with the server's final counts, rematches, quitting, standing still, the
// interruption alerts it leaves alone, and the stay in the background.
#include <chrono>
#include <string>
#include <thread>

#include "app/session/AutoPlayer.h"
#include "board/BoardModel.h"
#include "cards/QYDrawNiangCardLayer.h"
#include "data/QYDataAccess.h"
#include "data/QYPlayerData.h"
#include "data/QYUserInfoModel.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/platform/Application.h"
#include "engine/ui/Button.h"
#include "match/GameOverLayer.h"
#include "match/GamePKScene.h"
#include "match/MatchScreen.h"

namespace {

constexpr int kPairs = MatchScreen::kPairCount;
constexpr float kAlertPopIn = 1.0f;
constexpr float kSettle = 1.0f;

// Again-button states of the result overlay.
constexpr int kAgainIdle = 0;
constexpr int kAgainInvited = 2;
constexpr int kAgainFriendGone = 3;

struct AlertName {
    const char* picture;
    const char* name;
};

// The interruption alerts of a fight, by their box's picture.
constexpr AlertName kInterruptions[] = {
    {"images/qyalert_box_gameInterruption.png", "interrupted"},
    {"images/qyalert_box_PK_roomTimeOut.png", "timeout"},
    {"images/qyalert_box_disconnect.png", "disconnect"},
    {"images/qyalert_box_gameFightOverAndLeavel.png", "over"},
};

std::string outOfPairs(int n) {
    return std::to_string(n) + "/" + std::to_string(kPairs);
}

}  // namespace

void AutoPlayer::fightStep(GamePKScene& fight, float dt) {
    MatchScreen& screen = fight.getScreen();
    if (!printedFight_) {
        print("fight " + QYPlayerData::opponentInfo->getName());
        printedFight_ = true;
    }
    fightTime_ += dt;
    if (fightPlan_.backgroundAt >= 0 && !wentToBackground_ &&
        fightTime_ >= static_cast<float>(fightPlan_.backgroundAt)) {
        wentToBackground_ = true;
        stayInBackground();
        return;
    }
    if (printedResult_ && !screen.gameOverLayer()->isVisible() &&
        !screen.drawNiangCardLayer()->isVisible()) {
        rematchStarted();
    }
    const BoardModel& board = screen.board();
    if (fightPlan_.quitAfter > 0 && !quitting_ && !board.isGameOver() &&
        printedLeft_ >= fightPlan_.quitAfter && wait_ <= 0) {
        quitting_ = tapButton(screen.backButton(), screen.backButton()->getName());
        wait_ = kSettle;
        return;
    }
    matchStep(screen);
}

bool AutoPlayer::fightAlert(engine::Scene* scene, float dt) {
    engine::Node* alert = findAlert(scene);
    if (alert == nullptr) {
        alertSeen_ = -1;
        return false;
    }
    alertSeen_ = alertSeen_ < 0 ? dt : alertSeen_ + dt;
    const std::string picture = alertPicture(alert);
    for (const AlertName& interruption : kInterruptions) {
        if (picture == interruption.picture) {
            if (!printedAlert_) {
                print(std::string("alert ") + interruption.name);
                printedAlert_ = true;
            }
            return true;  // left alone: its timer leaves for the lobby
        }
    }
    if (alertSeen_ < kAlertPopIn) {
        return true;
    }
    // The exit alert of our own quitting (or another one-button alert).
    engine::log("autoplay: answering the alert %s", picture.c_str());
    tapAlertOk(alert);
    if (quitting_) {
        print("quit");
    }
    alertSeen_ = -1;
    wait_ = kSettle;
    return true;
}

void AutoPlayer::fightResultStep(MatchScreen& screen) {
    if (!printedResult_) {
        if (!printResult()) {
            return;
        }
        int own = 0;
        int other = 0;
        {
            QYDataAccess access;
            own = QYPlayerData::leftCleanCountOfPKGame.load();
            other = QYPlayerData::rightCleanCountOfPKGame.load();
        }
        print("final " + outOfPairs(own) + " " + outOfPairs(other));
        printedResult_ = true;
        wait_ = pace(1.5f, 2.5f);  // reading the result
        return;
    }
    if (rematches_ < fightPlan_.rematch) {
        rematchStep(screen);
    } else {
        resultStep(screen);
    }
}

void AutoPlayer::rematchStep(MatchScreen& screen) {
    GameOverLayer* over = screen.gameOverLayer();
    const int state = over->getGameAgainBtnState();
    if (state == kAgainFriendGone) {
        if (!printedFriendLeft_) {
            print("friend left");
            printedFriendLeft_ = true;
            wait_ = kSettle;
        }
        if (wait_ <= 0) {
            tapButton(over, "btn_btmBack");
            wait_ = kSettle;
        }
        return;
    }
    if (wait_ > 0) {
        return;
    }
    bool& pressed = state == kAgainInvited ? pressedAgainInvited_ : pressedAgainIdle_;
    if ((state == kAgainIdle || state == kAgainInvited) && !pressed &&
        tapButton(over, "btn_btmAgain")) {
        print("again");
        pressed = true;
        wait_ = kSettle;
    }
}

void AutoPlayer::rematchStarted() {
    print("rematch");
    ++played_;
    ++rematches_;
    resetMatch();
}

void AutoPlayer::stayInBackground() {
    // The hooks a minimised window goes through: the frame loop stops, the
    // application hears of it; the stay is real time, with the loop held.
    print("background");
    engine::Director& director = engine::Director::getInstance();
    engine::Application* app = engine::Application::getInstance();
    director.stopAnimation();
    if (app != nullptr) {
        app->applicationDidEnterBackground();
    }
    std::this_thread::sleep_for(std::chrono::duration<double>(fightPlan_.backgroundFor));
    if (app != nullptr) {
        app->applicationWillEnterForeground();
    }
    director.startAnimation();
    print("foreground");
}
