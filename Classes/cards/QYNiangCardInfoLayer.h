#pragma once
// QYNiangCardInfoLayer: the lobby's card collection page. A large card
// carousel, the selected card's name, and a strip of ten card buttons in a
// horizontal scroll view; a card the player does not own has a mask on its
// button. A button (or a call from outside) selects its card and glides the
// carousel to it; swiping the carousel selects the card that comes to the
// centre without moving the carousel again. The selected card's button is
// disabled, so it cannot be pressed twice. Share and back.
//
// The masks follow QYUserData::niangCard: refreshed each time the page
// shows and whenever the server sends the player's cards, shown or hidden.
// Main thread only; the card notification arrives on the receive thread and
// only queues the refresh.

#include <array>

#include "engine/core/LifetimeToken.h"
#include "engine/core/RefPtr.h"
#include "engine/ui/Button.h"
#include "overlays/QYBaseLayer.h"

namespace engine {
class Node;
class ScrollView;
class Sprite;
}  // namespace engine
class QYNiangCardInfoShowLayer;

class QYNiangCardInfoLayer : public QYBaseLayer {
  public:
    static constexpr int kCardCount = 10;
    /// Card button i carries the tag kFirstCardTag + i.
    static constexpr int kFirstCardTag = 1001;
    /// Seconds the strip takes to scroll to the selected button.
    static constexpr float kStripScrollSeconds = 0.5f;

    static QYNiangCardInfoLayer* create();

    bool initUI();
    void registerNotification();
    /// Main thread (registerNotification moves it there).
    void refreshNiangCardObserverFunc(engine::Ref* object);
    /// Selects card `index` (clamped to 0–9); with `moveCarousel` the
    /// carousel glides to it.
    void setupCardSelectedIndex(int index, bool moveCarousel);
    /// The masks from the ownership flags.
    void refreshNiangCard();
    /// Scrolls the strip (along x, whatever the name says) so that the
    /// selected button and its neighbours are in view.
    void adjustScrollviewContentOffY(int index);

    // --- for the lobby, the program around it and tests ---
    int getSelectedIndex() const { return selectedIndex; }
    engine::Button* getCardButton(int index) const {
        return cardButtons[static_cast<std::size_t>(index)].get();
    }
    engine::Button* getBackButton() const { return backButton; }
    engine::Button* getShareButton() const { return shareButton; }
    engine::Button* getNBButton() const { return nbButton; }
    engine::Sprite* getCardNameSprite() const { return cardNameSprite; }
    engine::ScrollView* getScrollView() const { return scrollView; }
    QYNiangCardInfoShowLayer* getCarousel() const { return carousel; }

  protected:
    QYNiangCardInfoLayer() = default;
    ~QYNiangCardInfoLayer() override;
    bool init() override;

    void layerWillAppear() override;
    void layerDidAppear() override;
    void layerDidDisappear() override;

  private:
    bool findNodes();
    void wireButtons();

    engine::Node* rootNode = nullptr;
    engine::Button* backButton = nullptr;
    engine::Button* shareButton = nullptr;
    engine::Button* nbButton = nullptr;
    engine::Sprite* cardNameSprite = nullptr;
    engine::ScrollView* scrollView = nullptr;
    std::array<engine::RefPtr<engine::Button>, kCardCount> cardButtons;
    QYNiangCardInfoShowLayer* carousel = nullptr;  // owned by the node tree
    int selectedIndex = -1;
    /// Ends with the page: a queued refresh checks it.
    engine::LifetimeToken lifeToken;
};
