#pragma once
// QYNiangCardInfoShowLayer: the collection page's large card carousel.
// Cards on a straight line; after release the ring glides and then snaps
// the nearest card to the centre. Every glide step before the snap reports
// the nearest card to the change-index callback (the page selects it); the
// page can send the ring to a card (setupCardMoveToIndex) and switch its
// touches off while it is hidden. Main thread only.

#include <functional>

#include "cards/CardRing.h"
#include "overlays/QYBaseLayer.h"

namespace engine {
class Sprite;
class Touch;
}  // namespace engine

class QYNiangCardInfoShowLayer : public QYBaseLayer {
  public:
    using ChangeIndexCallback = std::function<void(int cardIndex)>;

    static QYNiangCardInfoShowLayer* create();

    void baseInit();
    /// One step of the glide (the "updateCard" timer, while moving).
    void updateMove();
    void setCardPosition(float dx);
    void panduan(engine::Sprite* card);
    /// The page's cards stand upright: nothing to do.
    void pianzhuan(engine::Sprite* card);

    void setupChangeIndexCallback(const ChangeIndexCallback& callback) {
        changeIndexCallback = callback;
    }
    /// Off: new touches are refused (a glide in progress still ends).
    void setupTouchEnable(bool enabled) { touchEnabled = enabled; }
    /// Glides card `index` across the centre, 20 points a step.
    void setupCardMoveToIndex(int index);
    /// The page hides: a drag under way ends as a release would (its end
    /// never comes to a hidden layer), so the ring glides and snaps the
    /// nearest card to the centre instead of resting where the finger was.
    void releaseDrag();

    bool onTouchBegan(const engine::Touch& touch);
    void onTouchMoved(const engine::Touch& touch);
    void onTouchEnded(const engine::Touch& touch);
    void onTouchCancelled(const engine::Touch& touch);

    // --- for the page and tests ---
    CardRing& getRing() { return ring; }
    int getCurrentIndex() const { return ring.currentIndex(); }
    bool isMoving() const { return ring.isMoving(); }
    bool isTouchEnabled() const { return touchEnabled; }
    bool isDragging() const { return dragging; }

  protected:
    QYNiangCardInfoShowLayer();
    ~QYNiangCardInfoShowLayer() override;

    void layerWillAppear() override {}
    void layerDidDisappear() override {}

  private:
    CardRing ring;
    ChangeIndexCallback changeIndexCallback;
    bool touchEnabled = true;
    bool dragging = false;  // a touch was taken and has not ended
};
