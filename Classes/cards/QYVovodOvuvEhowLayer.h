#pragma once
// QYVovodOvuvEhowLayer: the lobby's card strip. Small cards on a shallow
// arc, each tilted by its distance from the centre; the player drags the
// endless ring, which glides on after release and comes to a stop wherever
// it is. A tap reports the current card (the one nearest the centre) to the
// clicked callback; the lobby opens that card's page.
//
// Touches are not swallowed: the lobby's buttons under the band keep
// working. Main thread only.

#include <functional>

#include "cards/CardRing.h"
#include "engine/scene/Layer.h"

namespace engine {
class Sprite;
class Touch;
}  // namespace engine

class QYVovodOvuvEhowLayer : public engine::Layer {
  public:
    using ClickedCallback = std::function<void(int cardIndex)>;

    static QYVovodOvuvEhowLayer* create();

    void baseInit();
    /// The first step, at speed 0: every card's look and the current card.
    void initCardPosition();
    /// One step of the glide (the "updateCard" timer, while moving).
    void updateMove();
    /// Moves the ring by dx during a drag.
    void setCardPosition(float dx);
    /// The look of one card from its x: opacity, z-order, then the tilt.
    void panduan(engine::Sprite* card);
    /// Tilt and arc of one card.
    void pianzhuan(engine::Sprite* card);

    void setupClickedCallback(const ClickedCallback& callback) { clickedCallback = callback; }

    bool onTouchBegan(const engine::Touch& touch);
    void onTouchMoved(const engine::Touch& touch);
    void onTouchEnded(const engine::Touch& touch);
    void onTouchCancelled(const engine::Touch& touch);

    // --- for the program around it and tests ---
    CardRing& getRing() { return ring; }
    const CardRing& getRing() const { return ring; }
    int getCurrentIndex() const { return ring.currentIndex(); }
    bool isMoving() const { return ring.isMoving(); }

  protected:
    QYVovodOvuvEhowLayer();
    ~QYVovodOvuvEhowLayer() override;

  private:
    CardRing ring;
    ClickedCallback clickedCallback;
};
