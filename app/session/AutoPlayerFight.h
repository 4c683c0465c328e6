#pragma once
// AutoPlayerFight: the built-in player in a friend fight (GamePKScene). It
// plays the board as in a random match (AutoPlayerMatch) and does what its
// FightPlan asks beyond that, one line per event:
//
//   fight <name>                   the fight's board shows; <name> the friend
//   cleared / opponent <n>/35      as in a match, as the server's counts move the bars
//   result win|fail +<e> exp +<b> nubi, then final <own>/35 <friend>/35
//   again | rematch | friend left  the rematch (FightPlan::rematch)
//   quit                           the fight was left (FightPlan::quitAfter)
//   alert interrupted|timeout|disconnect|over   an interruption alert, left
//                                  alone: its timer takes the player back
//   background | foreground        FightPlan::backgroundAt/backgroundFor
//
// The stay in the background goes through the hooks a minimised window goes
// through (the loop stops, the application hears of it) and lasts real
// seconds; the player waits it out in the Director's stopped stage
// (whileStopped), so nothing sleeps.
//
// Main thread only.

#include <chrono>

#include "app/session/AutoplayPlan.h"
#include "overlays/QYAlertUtil.h"

class AutoPlayerMatch;
class GamePKScene;
class Hands;
class MatchScreen;

class AutoPlayerFight {
  public:
    AutoPlayerFight(const Hands& hands, AutoPlayerMatch& match, const FightPlan& plan);

    /// A new scene (a fight or not): the fight's state starts afresh.
    void enter();
    /// The matches of the current fight scene: the fight and its rematches.
    int matchesPlayed() const { return 1 + fight_.rematches; }
    /// One frame of the fight (`wait` is the player's pause before its next
    /// action, `dt` the frame's game seconds).
    void step(GamePKScene& fight, float& wait, float dt);
    /// An interruption alert is left alone (its timer leaves for the
    /// lobby); its line is printed once. True when an alert of `kind` is one.
    bool leavesAlertAlone(QYAlertUtil::Kind kind);
    /// An alert of the fight was answered (the exit alert of quitting).
    void alertAnswered();
    /// While the loop is stopped: ends a stay in the background when due.
    void whileStopped();

  private:
    void resultStep(MatchScreen& screen, float& wait);
    void rematchStep(MatchScreen& screen, float& wait);
    void rematchStarted();
    void enterBackground();

    const Hands& hands_;
    AutoPlayerMatch& match_;
    FightPlan plan_;

    // Per fight scene.
    struct Fight {
        bool printedFight = false;
        float time = 0;  // game seconds since the board showed
        bool quitting = false;
        bool printedAlert = false;
        int rematches = 0;  // the rematches played in it
    } fight_;
    // Per match of the fight (a rematch starts afresh).
    struct Rematch {
        bool pressedAgainIdle = false;
        bool pressedAgainInvited = false;
        bool printedFriendLeft = false;
    } rematch_;
    // Once per run.
    struct Background {
        bool went = false;
        bool in = false;
        std::chrono::steady_clock::time_point until;
    } background_;
};
