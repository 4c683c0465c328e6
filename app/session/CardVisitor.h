#pragma once
// CardVisitor: the built-in player's visit of the card collection, one line
// per event (n is a card number, 1–10):
//
//   carousel <n>                 the lobby carousel came to rest on card n
//   card page <n>                the collection page shows card n
//   collection <n> owned|missing card n was selected on the page
//   shared                       the collection's share reported success
//   lobby                        the page closed again
//
// With --visit-cards, once per run before the first match: drag the lobby
// carousel left and then right, tap it, select two cards by their buttons
// and one by a swipe of the page's carousel, share, and go back. A page that
// is already open when a lobby appears (the card-draw overlay's look button)
// is reported with "card page <n>" and closed.
//
// It acts through touches only, like the rest of the player. Main thread.

class Hands;
class StartGameScene;

class CardVisitor {
  public:
    explicit CardVisitor(const Hands& hands);

    /// Whether the run visits the collection (--visit-cards).
    void setVisit(bool visit) { visit_ = visit; }

    /// A new lobby appeared.
    void enterLobby();
    /// One frame in the lobby once the player may act (`wait` is the
    /// player's pause before its next action). True while the visitor has
    /// the lobby's attention: the player does nothing else then.
    bool lobbyStep(StartGameScene& lobby, float& wait);

  private:
    enum class Step {
        Idle,
        DragLeft,
        RestLeft,
        DragRight,
        RestRight,
        TapCarousel,
        PageOpen,
        FirstButton,
        SecondButton,
        Swipe,
        SwipeRest,
        Share,
        Shared,
        Back,
        Done
    };

    bool closeOpenedPage(StartGameScene& lobby, float& wait);
    bool visitStep(StartGameScene& lobby, float& wait);
    bool selectNeighbour(StartGameScene& lobby);
    void reportSelection(StartGameScene& lobby);

    bool visit_ = false;
    const Hands& hands_;
    Step step_ = Step::Idle;
    bool pageReported_ = false;
    int sharesBefore_ = 0;
    float shareWaited_ = 0;
};
