#pragma once
// AutoPlayerMatch: the built-in player on the match screen, which the random
// match and the friend fight share (MatchScreen): the count lines, the board,
// the card-draw panel and the random match's result overlay.
//
//   cleared <n>/35                 the player cleared its n-th pair
//   opponent <n>/35                the opponent cleared its n-th pair
//   result win|fail +<e> exp +<b> nubi
//   card <n>|none                  the card drawn, or no card
//
// On the board it waits for "go", then picks a pair that the board's own
// link test joins (on a copy of the board) and touches both tiles with a
// think time between touches. With a pace (the mean seconds between two
// cleared pairs) each pair takes 75 to 125 % of it, 30 % of that between the
// pair's two touches; without one it keeps its own rhythm of about a second
// a pair. Waits carry over from frame to frame, so the pace holds also when
// a sped-up clock makes frames long. On the result it follows the opponent,
// draws a card when it has the Nubi (50), then goes back to the lobby (from
// the card panel through "look", otherwise through the back button).
//
// Exploring (--explore), it also does once per run what a curious player
// does: in its first match, after its fifth pair, it presses back (the
// player cancels the exit alert); on its first drawn card it presses share
// and looks at the toasts for a while.
//
// What it knows of the result and the card comes from the result and
// card-draw notifications, which may arrive on the receive thread and only
// fill a locked record. Main thread otherwise.

#include <memory>
#include <string>

#include "app/session/AutoplayPlan.h"
#include "board/BoardVec2.h"

class BoardModel;
class Hands;
class MatchScreen;

class AutoPlayerMatch {
  public:
    AutoPlayerMatch(const Hands& hands, const AutoplayPlan& plan);
    ~AutoPlayerMatch();
    AutoPlayerMatch(const AutoPlayerMatch&) = delete;
    AutoPlayerMatch& operator=(const AutoPlayerMatch&) = delete;

    /// What shows on the match screen.
    enum class Shows { Board, Result, Card };

    /// A new match: a new scene, or a rematch on the same one.
    void reset();
    /// One frame (`wait` is the player's pause before its next action, `dt`
    /// the frame's game seconds): the count lines, then the card panel or
    /// the board; the result overlay is left to the caller, whose kind of
    /// match decides what it does there. `boardHeld` leaves the board
    /// untouched.
    Shows step(MatchScreen& screen, float& wait, float dt, bool boardHeld);
    /// The random match's result overlay: follow, draw a card, go back.
    void resultStep(MatchScreen& screen, float& wait);
    /// Prints the result line once the result has come (false before) and
    /// remembers it was printed.
    bool printResult();
    bool resultPrinted() const { return match_.printedResult; }
    /// The player's own clears printed so far.
    int ownClears() const { return match_.printedLeft; }
    /// True once after the board's back button was pressed to look at the
    /// exit alert (which is then to be cancelled).
    bool takeExitAlertLook();

  private:
    struct Reports;

    void printCounts(const BoardModel& board);
    void boardStep(MatchScreen& screen, float& wait, float dt);
    /// One touch (or the wait for a reshuffle); adds its think time to `wait`.
    void boardTouch(BoardModel& board, float& wait);
    /// Think times of the next pair: before its first touch, between its two.
    void planPair();
    void cardStep(MatchScreen& screen, float& wait);

    const Hands& hands_;
    float pairSeconds_;
    std::shared_ptr<Reports> reports_;

    // Once per run.
    struct Exploring {
        bool on = false;
        bool exit = false;           // the exit alert was looked at
        bool exitAlertOpen = false;  // ... and is still to be cancelled
        bool share = false;          // a drawn card was shared
    } explore_;

    // Per match.
    struct Match {
        int printedLeft = 0;
        int printedRight = 0;
        bool boardStarted = false;
        bool hasSecondTap = false;
        BoardVec2 secondTile;
        float searchTime = 0;   // before the next pair's first touch
        float betweenTime = 0;  // between its two touches
        bool printedResult = false;
        bool followed = false;
        bool cardRequested = false;
        float cardWaited = 0;
        bool printedCard = false;
    } match_;
};
