#pragma once
// CardRing: the endless card carousel that both the lobby strip and the
// collection page show. Ten card sprites stand side by side on a ring; a
// drag moves them, a timer step keeps them gliding after release, and a
// card that leaves one end comes back at the other, one spacing beside the
// card that follows (or precedes) it in index order. The card nearest the
// centre is the current one: on top and opaque, the others fading towards
// both ends.
//
// One algorithm, two parameter sets (CardRingGeometry::lobby / ::page) and
// two step rules: the lobby glides to a stop wherever it is (glideStep);
// the page glides and then snaps the nearest card to the centre, and can be
// sent to a given card (snapStep, moveToIndex).
//
// The ring never creates or destroys a node after build(): wrapping only
// changes a card's x. The sprites are children of the layer that owns the
// ring; the ring holds a reference to each for the layer's whole life.
// Main thread only.

#include <array>
#include <functional>

#include "engine/base/Director.h"
#include "engine/core/RefPtr.h"
#include "engine/input/TouchDispatcher.h"
#include "engine/input/TouchListener.h"
#include "engine/math/Vec2.h"
#include "engine/scene/Sprite.h"

namespace engine {
class Node;
}  // namespace engine

/// Measures of one carousel, in design points (ints, as the ring rounds
/// them), for the 720 × 1280 design and the others.
struct CardRingGeometry {
    int left = 0;       ///< start x of card 0
    int centre = 0;     ///< M: x of the current card
    int spacing = 0;    ///< S: between neighbouring cards
    int wrap = 0;       ///< R: a card beyond M ± R wraps to the other end
    int fadeStart = 0;  ///< F: cards beyond M ± F fade
    int fadeWidth = 0;  ///< B: over this many points
    int baseline = 0;   ///< Y: the cards' bottom edge
    float scale = 1.0f;
    bool tiltAndArc = false;

    /// The lobby's small cards on an arc (S 50, F 150, B 100, scale 0.5).
    static CardRingGeometry lobby(float designWidth, float designHeight);
    /// The collection page's large cards on a line (S 120, F 80, B 120,
    /// scale 0.65); the baseline follows the design type.
    static CardRingGeometry page(float designWidth, int designType);

    /// The band of y where a touch is taken: from Y − 20 up to the top of a
    /// card picture (640 pixels high) plus 20.
    float bandBottom() const { return static_cast<float>(baseline) - 20.0f; }
    float bandTop() const { return static_cast<float>(baseline) + 20.0f + scale * 640.0f; }
};

class CardRing {
  public:
    static constexpr int kCardCount = 10;
    /// Seconds between two steps of the glide.
    static constexpr float kStepInterval = 0.02f;
    static constexpr float kDeceleration = 2.0f;
    static constexpr float kMaxDragSpeed = 30.0f;
    /// A touch that ends at most this far (in x) from where it began is a
    /// tap.
    static constexpr int kTapDistance = 29;
    /// The glide speed towards the centre once the page snaps.
    static constexpr float kSnapSpeed = 4.0f;
    /// The glide speed of moveToIndex.
    static constexpr float kMoveToSpeed = 20.0f;

    using IndexCallback = std::function<void(int index)>;

    explicit CardRing(const CardRingGeometry& geometry);

    /// Gives `carousel` (a layer holding this ring) its touches, one at a
    /// time and not swallowed, through its onTouchBegan … onTouchCancelled,
    /// and its step timer "updateCard", which runs its updateMove every
    /// 0.02 s while the ring moves.
    template <typename Carousel>
    void attach(Carousel* carousel);

    /// Creates card i from the picture of card number i + 1 as a child of
    /// `parent` at (left + S × i, Y). A missing picture leaves an empty
    /// sprite of the same place (logged); the ring works the same.
    void build(engine::Node* parent);

    // --- the two kinds of movement ---
    /// A drag by dx: every card moves, wraps and takes its look.
    void dragBy(float dx);
    /// One lobby step: move by the speed, the nearest card becomes current,
    /// then slow down; at speed 0 the ring rests (the moving flag clears).
    void glideStep();
    /// One page step: move by the speed; before the snap, report the
    /// nearest card to `changed` and slow down until the remaining glide is
    /// shorter than the nearest card's distance from the centre, then snap
    /// it towards the centre at 4 points a step; the snap stops once the
    /// card crossed the centre.
    void snapStep(const IndexCallback& changed);
    /// Starts a glide of 20 points a step that brings card `index` across
    /// the centre (the page's way to show a card).
    void moveToIndex(int index);

    // --- touches ---
    /// Whether a touch at `location` is taken (inside the band); if so it
    /// becomes the start and previous point.
    bool touchBegan(engine::Vec2 location);
    /// The drag step: speed := the x moved since the previous point,
    /// clamped to ±30, and the ring moves by it.
    void touchMoved(engine::Vec2 location);
    /// Records the end, starts the glide with the last drag speed and says
    /// whether the touch was a tap.
    bool touchEnded(engine::Vec2 location);

    // --- the look of one card from its x ---
    /// Opacity and z-order, then the tilt and arc where the geometry has
    /// them.
    void applyLook(engine::Sprite* card) const;
    void applyTilt(engine::Sprite* card) const;

    // --- state ---
    const CardRingGeometry& geometry() const { return geometry_; }
    engine::Sprite* card(int index) const { return cards_[static_cast<std::size_t>(index)].get(); }
    float cardX(int index) const;
    /// |trunc(M − x)| of card `index`.
    int distanceFromCentre(int index) const;
    int currentIndex() const { return current_; }
    void setCurrentIndex(int index) { current_ = index; }
    float speed() const { return speed_; }
    void setSpeed(float speed) { speed_ = speed; }
    bool isMoving() const { return moving_; }
    void setMoving(bool moving) { moving_ = moving; }
    bool isSnapping() const { return snapping_; }
    int snapTarget() const { return snapTarget_; }

    /// The look of a card at x, as numbers (for the layers and tests).
    struct Look {
        std::uint8_t opacity;
        int zOrder;
        float rotation;
        int y;
    };
    Look lookAt(float x) const;

  private:
    enum class PassKind { Drag, Step };
    /// One walk over the cards in index order; returns the nearest card,
    /// starting from the current one (a card must be strictly nearer to
    /// replace it, so on a tie the lower index stays).
    int pass(float dx, PassKind kind);
    void startSnap(int index, float speed);

    CardRingGeometry geometry_;
    std::array<engine::RefPtr<engine::Sprite>, kCardCount> cards_;
    float speed_ = 0.0f;
    bool moving_ = false;
    bool snapping_ = false;
    int snapTarget_ = 0;
    int current_ = 4;
    engine::Vec2 previous_;
    engine::Vec2 start_;
    engine::Vec2 end_;
};

template <typename Carousel>
void CardRing::attach(Carousel* carousel) {
    auto* listener = engine::TouchListener::create();
    listener->setSwallowTouches(false);
    listener->onTouchBegan = [carousel](const engine::Touch& t) {
        return carousel->onTouchBegan(t);
    };
    listener->onTouchMoved = [carousel](const engine::Touch& t) { carousel->onTouchMoved(t); };
    listener->onTouchEnded = [carousel](const engine::Touch& t) { carousel->onTouchEnded(t); };
    listener->onTouchCancelled = [carousel](const engine::Touch& t) {
        carousel->onTouchCancelled(t);
    };
    engine::Director::getInstance().getTouchDispatcher().addListenerWithSceneGraphPriority(
        listener, carousel);
    carousel->schedule(
        "updateCard",
        [this, carousel](float) {
            if (moving_) {
                carousel->updateMove();
            }
        },
        kStepInterval);
}
