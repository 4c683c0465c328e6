#pragma once
// AutoPlayer: a built-in player for `mivogame --autoplay` (and the page's
// autoplay=1). It plays the way a person does — through touches only, at a
// human pace — and prints one line per event to its output:
//
//   lobby                          a lobby appeared
//   matched <name>                 the match-success overlay shows <name>
//   the match's lines              AutoPlayerMatch (cleared, opponent, result, card)
//   the friend fight's lines       AutoPlayerFight (fight, final, again, quit, ...)
//   the lobby's friend lines       AutoPlayerFriends (friends, invite, accept, ...)
//   the card visit's lines         CardVisitor (carousel, card page, collection, shared)
//
// In its first lobby it opens the rules and closes them again. In the lobby
// it presses match (or, after the wanted number of matches, back, which ends
// the program), unless its friend plan invites or answers. The front-most
// alert (QYAlertUtil::frontAlert; never an invitation) is answered with its
// ok button once it has popped in, and its picture logged; the exit alert
// the match part opened to look at is cancelled instead, and the fight
// leaves its interruption alerts alone.
//
// Its parts act through one Hands (touches, lines, pace). What it knows
// about the game it reads from the scenes (the board, the overlays'
// visibility) and from the result and card-draw notifications; it never
// calls into the game's logic. Its state is kept per run, per scene and (in
// its parts) per match, each a struct started afresh with `= {}`.
//
// Main thread only (update runs as a Director frame stage, whileStopped as
// a stopped stage).

#include <functional>
#include <random>
#include <string>

#include "app/session/AutoPlayerFight.h"
#include "app/session/AutoPlayerFriends.h"
#include "app/session/AutoPlayerMatch.h"
#include "app/session/AutoplayPlan.h"
#include "app/session/CardVisitor.h"
#include "app/session/Hands.h"

namespace engine {
class Scene;
}
class StartGameScene;

class AccountLines;

class AutoPlayer {
  public:
    using Output = std::function<void(const std::string& line)>;

    /// Plays as `plan` says; `plan.matches` 0 plays on until the program is
    /// stopped (fights count), `plan.pace` 0 keeps the player's own pace.
    AutoPlayer(const AutoplayPlan& plan, Output output);
    AutoPlayer(const AutoPlayer&) = delete;
    AutoPlayer& operator=(const AutoPlayer&) = delete;

    /// One frame of `dt` game seconds.
    void update(float dt);
    /// While the Director's loop is stopped (a stay in the background).
    void whileStopped() { fight_.whileStopped(); }

    /// The account lines (not owned; outlive the player): --add-friend's
    /// answer before the lobby's first press, the friend --invite added asks for.
    void setAccountLines(const AccountLines* lines) { accountLines_ = lines; }

    int matchesPlayed() const { return run_.played; }
    /// What the program should end with: 1 after a friend who never came
    /// online, else 0.
    int exitStatus() const { return friends_.exitStatus(); }

  private:
    void enterScene(engine::Scene* scene);
    bool alertStep(engine::Scene* scene, float dt);
    void lobbyStep(StartGameScene& lobby, float dt);

    int matches_;
    bool holdLobby_;  ///< AutoplayPlan::holdLobby
    const AccountLines* accountLines_ = nullptr;
    std::minstd_rand random_{20261223u};
    Hands hands_;
    AutoPlayerMatch match_;
    AutoPlayerFight fight_;
    AutoPlayerFriends friends_;
    CardVisitor cards_;

    // Once per run.
    struct Run {
        int played = 0;
        bool readRules = false;
        bool leaving = false;
    } run_;
    // Per scene.
    struct SceneState {
        const engine::Scene* scene = nullptr;  // identity only; never dereferenced stale
        bool lobby = false;
        bool match = false;  // a random match or a fight
        bool fight = false;
        float wait = 0;        // game seconds before the next action
        float alertSeen = -1;  // game seconds an alert has been up; -1 none
        bool printedLobby = false;
        bool printedMatched = false;
    } scene_;
};
