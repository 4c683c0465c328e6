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
// In its first lobby it opens the rules and closes them again. In the lobby
// it presses match (or, after the wanted number of matches,
// back, which ends the program). On the board it waits for "go", then picks
// a pair that the board's own link test joins (on a copy of the board) and
// touches both tiles with a think time between touches. On the result it follows the opponent,
// draws a card when it has the Nubi (50), then goes back to the lobby (from
// the card panel through "look", otherwise through the back button). A
// one-button alert (disconnect, match failed) is answered with its button
// once it has popped in; the alert's picture is logged.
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

#include "app/desktop/CardVisitor.h"
#include "board/BoardVec2.h"
#include "engine/math/Vec2.h"

namespace engine {
class Button;
class Node;
class Scene;
}  // namespace engine
class GameScene;
class StartGameScene;

class AutoPlayer {
  public:
    using Output = std::function<void(const std::string& line)>;

    /// `matches` 0 plays on until the program is stopped.
    AutoPlayer(int matches, Output output);
    ~AutoPlayer();
    AutoPlayer(const AutoPlayer&) = delete;
    AutoPlayer& operator=(const AutoPlayer&) = delete;

    /// One frame of `dt` game seconds.
    void update(float dt);

    int matchesPlayed() const { return played_; }
    /// Visit the card collection once before the first match.
    void setupVisitCards(bool visit) { cards_.setVisit(visit); }

    /// The front-most one-button alert of `scene` (its background node), or
    /// null. Also used to name alert screenshots.
    static engine::Node* findAlert(engine::Scene* scene);
    /// The first node named `name` under `root` that is visible with all
    /// its ancestors, depth first; null if none.
    static engine::Node* findVisibleNamed(engine::Node* root, const std::string& name);

  private:
    struct Reports;

    void enterScene(engine::Scene* scene);
    bool answerAlert(engine::Scene* scene, float dt);
    void lobbyStep(StartGameScene& lobby);
    void matchStep(GameScene& game);
    void boardStep(GameScene& game);
    void resultStep(GameScene& game);
    void cardStep(GameScene& game);
    bool tapButton(engine::Node* root, const std::string& name);
    void tap(engine::Vec2 designPoint);
    void drag(engine::Vec2 from, float dx);
    void print(const std::string& line);
    float pace(float low, float high);

    int matches_;
    Output output_;
    std::shared_ptr<Reports> reports_;
    std::minstd_rand random_{20261223u};
    CardVisitor cards_;

    engine::Scene* scene_ = nullptr;  // identity only; never dereferenced stale
    bool sceneIsMatch_ = false;
    int played_ = 0;
    float wait_ = 0;        // game seconds before the next action
    float alertSeen_ = -1;  // game seconds an alert has been up; -1 none
    bool leaving_ = false;
    bool readRules_ = false;

    // Per lobby.
    bool printedLobby_ = false;
    bool printedMatched_ = false;
    // Per match.
    int printedLeft_ = 0;
    int printedRight_ = 0;
    bool hasSecondTap_ = false;
    BoardVec2 secondTile_;
    bool printedResult_ = false;
    bool followed_ = false;
    float resultShown_ = 0;
    bool cardRequested_ = false;
    float cardWaited_ = 0;
    bool printedCard_ = false;
    float cardShown_ = 0;
};
