#pragma once
// The interval actions that move a node's properties linearly over their
// duration, each from the value the node has when the action starts:
// MoveTo, ScaleTo, RotateBy, FadeTo / FadeIn / FadeOut, DelayTime.

#include "engine/actions/Action.h"
#include "engine/math/Vec2.h"

namespace engine {

class MoveTo : public Action {
  public:
    static MoveTo* create(float duration, Vec2 position);

  protected:
    MoveTo(float duration, Vec2 to) : Action(duration), to_(to) {}
    void onStart() override;
    void update(float t) override;

  private:
    Vec2 from_;
    Vec2 to_;
};

class ScaleTo : public Action {
  public:
    static ScaleTo* create(float duration, float scale);
    static ScaleTo* create(float duration, float scaleX, float scaleY);

  protected:
    ScaleTo(float duration, float sx, float sy) : Action(duration), toX_(sx), toY_(sy) {}
    void onStart() override;
    void update(float t) override;

  private:
    float fromX_ = 1.0f, fromY_ = 1.0f;
    float toX_, toY_;
};

class RotateBy : public Action {
  public:
    /// `degrees` clockwise, added to the rotation at start.
    static RotateBy* create(float duration, float degrees);

  protected:
    RotateBy(float duration, float degrees) : Action(duration), delta_(degrees) {}
    void onStart() override;
    void update(float t) override;

  private:
    float from_ = 0.0f;
    float delta_;
};

/// Opacity from the node's current one to `opacity` (0–255).
class FadeTo : public Action {
  public:
    static FadeTo* create(float duration, int opacity);

  protected:
    FadeTo(float duration, int opacity) : Action(duration), to_(opacity) {}
    void onStart() override;
    void update(float t) override;

  private:
    int from_ = 255;
    int to_;
};

/// From the current opacity to fully opaque.
class FadeIn : public FadeTo {
  public:
    static FadeIn* create(float duration);

  protected:
    explicit FadeIn(float duration) : FadeTo(duration, 255) {}
};

/// From the current opacity to fully transparent.
class FadeOut : public FadeTo {
  public:
    static FadeOut* create(float duration);

  protected:
    explicit FadeOut(float duration) : FadeTo(duration, 0) {}
};

/// Does nothing for its duration.
class DelayTime : public Action {
  public:
    static DelayTime* create(float duration);

  protected:
    explicit DelayTime(float duration) : Action(duration) {}
};

}  // namespace engine
