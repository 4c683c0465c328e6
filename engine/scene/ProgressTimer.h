#pragma once
// ProgressTimer: shows part of a sprite by a percentage (0–100).
//
// Bar: the shown part grows from the midpoint (0–1 of the sprite) along the
// axes whose change rate is 1 (change rate (1, 0) with midpoint (0, 0.5)
// fills from left to right); an axis of rate 0 is always shown whole. The
// shown part is one Quad with the matching part of the texture.
// Radial: a clockwise sweep from twelve o'clock around the midpoint,
// drawn as Triangles.
//
// The sprite is held (not a child); its texture, rectangle, colour, opacity
// and program are used. Anchor at the centre by default. Main thread.

#include "engine/core/RefPtr.h"
#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

namespace engine {

class ProgressTimer : public Node {
  public:
    enum class Type { Radial, Bar };

    /// Null for a null sprite. Starts as Radial at 0 %, midpoint centre.
    static ProgressTimer* create(Sprite* sprite);

    void setType(Type type) {
        type_ = type;
        markDirty();
    }
    Type getType() const { return type_; }
    /// Clamped to 0–100.
    void setPercentage(float percentage);
    float getPercentage() const { return percentage_; }
    void setMidpoint(Vec2 midpoint);
    Vec2 getMidpoint() const { return midpoint_; }
    void setBarChangeRate(Vec2 rate);
    Vec2 getBarChangeRate() const { return changeRate_; }
    void setSprite(Sprite* sprite);
    Sprite* getSprite() const { return sprite_.get(); }

    /// The shown part of the bar in the node's space (empty at 0 %).
    Rect getBarRect() const;

  protected:
    ProgressTimer() = default;
    void draw(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity) override;

  private:
    void drawBar(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity);
    void drawRadial(RenderQueue& queue, const AffineTransform& transform, std::uint8_t opacity);
    DrawCommand baseCommand(const AffineTransform& transform, std::uint8_t opacity) const;

    RefPtr<Sprite> sprite_;
    Type type_ = Type::Radial;
    float percentage_ = 0.0f;
    Vec2 midpoint_{0.5f, 0.5f};
    Vec2 changeRate_{1.0f, 1.0f};
};

}  // namespace engine
