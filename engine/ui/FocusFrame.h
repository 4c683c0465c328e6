#pragma once
// FocusFrame: the keyboard focus as the player sees it, a bright frame with a
// dark rim (visible on light and dark pictures alike) around a rectangle in
// design coordinates. The Director draws it above the running scene, so no
// layout carries it. Hidden until a rectangle is shown.
// Main thread only.

#include "engine/math/Vec2.h"
#include "engine/scene/Node.h"

namespace engine {

class DrawNode;

class FocusFrame : public Node {
  public:
    static FocusFrame* create();

    /// Frames `rect` (design coordinates) and shows the frame.
    void showAround(const Rect& rect);
    void hide();
    bool isShown() const { return isVisible(); }
    /// The framed rectangle (the last one shown).
    const Rect& getFramedRect() const { return rect_; }

  protected:
    FocusFrame() = default;
    bool init() override;

  private:
    DrawNode* lines_ = nullptr;
    Rect rect_;
};

}  // namespace engine
