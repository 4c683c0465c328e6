#pragma once
// AutoPlayer: a built-in player for `mivogame --autoplay`. It plays the way
// a person does — through touches only, at a human pace — and prints one
// line per event to its output:
//
//   lobby                          a lobby appeared
//   matched <name>                 the match-success overlay shows <name>
//   cleared <n>/35                 the player cleared its n-th pair
//   opponent <n>/35                the opponent cleared its n-th pair
//   result win|fail +<e> exp +<b> nubi
//   card <n>|none                  the card drawn, or no card
//   carousel, card page, collection, shared: see CardVisitor
//
// In a friend fight (docs/desktop.md has the whole list):
//
//   fight <name>                   the fight's board shows; <name> the friend
//   cleared / opponent <n>/35      as above, as the server's counts move the bars
//   result win|fail +<e> exp +<b> nubi, then final <own>/35 <friend>/35
//   again | rematch | friend left  the rematch (FightPlan::rematch)
//   quit                           the fight was left (FightPlan::quitAfter)
//   alert interrupted|timeout|disconnect|over   an interruption alert, left
//                                  alone: its timer takes the player back
//   background | foreground        FightPlan::backgroundAt/backgroundFor
//
// In its first lobby it opens the rules and closes them again. In the lobby
// it presses match (or, after the wanted number of matches,
// back, which ends the program). On the board it waits for "go", then picks
// a pair that the board's own link test joins (on a copy of the board) and
// touches both tiles with a think time between touches. With a pace (the
// mean seconds between two cleared pairs) each pair takes 75 to 125 % of it,
// 30 % of that between the pair's two touches; without one it keeps its own
// rhythm of about a second a pair. Waits carry over from frame to frame, so
// the pace holds also when a sped-up clock makes frames long. On the result it follows the
// opponent, draws a card when it has the Nubi (50), then goes back to the lobby (from the card
// panel through "look", otherwise through the back button). A one-button alert (disconnect, match
// failed) is answered with its button once it has popped in; the alert's picture is logged.
//
// Exploring (--explore), it also does once per run what a curious player
// does: in its first match, after its fifth pair, it presses back and
// cancels the exit alert; on its first drawn card it presses share and
// looks at the toasts for a while. The screenshots use it to show those
// screens.
//
// What it knows about the game it reads from the scenes (the board, the
// overlays' visibility) and from the result and card-draw notifications;
// it never calls into the game's logic.
//
// Main thread only (update runs as a Director frame stage); the
// notifications it observes may arrive on the receive thread and only fill
// a locked record.

#include <functional>
#include <memory>
#include <random>
#include <string>

#include "app/session/AutoPlayerFriends.h"
#include "app/session/AutoplayPlan.h"
#include "app/session/CardVisitor.h"
#include "board/BoardVec2.h"
#include "engine/math/Vec2.h"

namespace engine {
class Button;
class Node;
class Scene;
}  // namespace engine
class BoardModel;
class GamePKScene;
class MatchScreen;
class StartGameScene;

class AutoPlayer {
  public:
    using Output = std::function<void(const std::string& line)>;

    /// Plays as `plan` says; `plan.matches` 0 plays on until the program is
    /// stopped (fights count), `plan.pace` 0 keeps the player's own pace.
    AutoPlayer(const AutoplayPlan& plan, Output output);
    ~AutoPlayer();
    AutoPlayer(const AutoPlayer&) = delete;
    AutoPlayer& operator=(const AutoPlayer&) = delete;

    /// One frame of `dt` game seconds.
    void update(float dt);

    int matchesPlayed() const { return played_; }
    /// What the program should end with: 1 after a friend who never came
    /// online, else 0.
    int exitStatus() const { return friends_ ? friends_->exitStatus() : 0; }

    /// The front-most one-button alert of `scene` (its background node), or
    /// null. Also used to name alert screenshots.
    static engine::Node* findAlert(engine::Scene* scene);
    /// The first node named `name` under `root` that is visible with all
    /// its ancestors, depth first; null if none.
    static engine::Node* findVisibleNamed(engine::Node* root, const std::string& name);

  private:
    struct Reports;

    void setupFriends(const FriendPlan& plan);
    void enterScene(engine::Scene* scene);
    bool answerAlert(engine::Scene* scene, float dt);
    void lobbyStep(StartGameScene& lobby);
    void matchStep(MatchScreen& screen);
    void boardStep(MatchScreen& screen);
    /// One touch (or the wait for a reshuffle); adds its think time to wait_.
    void boardTouch(BoardModel& board);
    /// Think times of the next pair: before its first touch, between its two.
    void planPair();
    void resultStep(MatchScreen& screen);
    void cardStep(MatchScreen& screen);
    /// Prints the result line once the result has come; false before.
    bool printResult();
    // The friend fight's side (AutoPlayerFight.cpp).
    void fightStep(GamePKScene& fight, float dt);
    bool fightAlert(engine::Scene* scene, float dt);
    void fightResultStep(MatchScreen& screen);
    void rematchStep(MatchScreen& screen);
    void rematchStarted();
    void stayInBackground();
    void resetMatch();
    bool tapButton(engine::Node* root, const std::string& name);
    /// The picture of an alert's box (its first child).
    static std::string alertPicture(engine::Node* alert);
    /// Taps the alert's last button: ok (the exit alert's cancel comes first).
    void tapAlertOk(engine::Node* alert);
    void tap(engine::Vec2 designPoint);
    void drag(engine::Vec2 from, float dx);
    void print(const std::string& line);
    float pace(float low, float high);

    int matches_;
    bool holdLobby_;  ///< AutoplayPlan::holdLobby
    float pairSeconds_;
    Output output_;
    std::shared_ptr<Reports> reports_;
    std::unique_ptr<AutoPlayerFriends> friends_;
    std::minstd_rand random_{20261223u};
    CardVisitor cards_;

    engine::Scene* scene_ = nullptr;  // identity only; never dereferenced stale
    bool sceneIsMatch_ = false;
    bool sceneIsFight_ = false;
    FightPlan fightPlan_;
    bool wentToBackground_ = false;  // once per program
    bool sceneIsLobby_ = false;
    int played_ = 0;
    float wait_ = 0;        // game seconds before the next action
    float lastDt_ = 0;      // the current frame's game seconds
    float alertSeen_ = -1;  // game seconds an alert has been up; -1 none
    bool leaving_ = false;
    bool readRules_ = false;
    bool explore_ = false;
    bool exploredExit_ = false;
    bool exitAlertOpen_ = false;
    bool exploredShare_ = false;

    // Per lobby.
    bool printedLobby_ = false;
    bool printedMatched_ = false;
    // Per match.
    int printedLeft_ = 0;
    int printedRight_ = 0;
    bool boardStarted_ = false;
    bool hasSecondTap_ = false;
    BoardVec2 secondTile_;
    float searchTime_ = 0;   // before the next pair's first touch
    float betweenTime_ = 0;  // between its two touches
    bool printedResult_ = false;
    bool followed_ = false;
    float resultShown_ = 0;
    bool cardRequested_ = false;
    float cardWaited_ = 0;
    bool printedCard_ = false;
    float cardShown_ = 0;
    // Per fight.
    bool printedFight_ = false;
    float fightTime_ = 0;  // game seconds since the board showed
    bool quitting_ = false;
    bool printedAlert_ = false;
    int rematches_ = 0;  // per scene: the rematches played in it
    bool pressedAgainIdle_ = false;
    bool pressedAgainInvited_ = false;
    bool printedFriendLeft_ = false;
};
