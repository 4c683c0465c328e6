#pragma once
// IconSprite: the on-screen form of one board cell. It shows one of three
// looks of its tile type — normal, selected (with a frame behind it), or
// destroyed (over a pulsing burst) — and turns empty (type 0, draws nothing)
// when its pair is removed. Each match scene makes one per cell and keeps
// them for its whole life; an empty cell keeps its sprite.
//
// Children, back to front: selection frame (z 2), burst (3), normal (4),
// selected (5), destroyed (6); all centred on the tile's origin.
//
// Animations (on the Director's action manager, so they run while the tile
// is in the running scene):
// - destroyIcon: 0.4 s burst, then the tile empties and the callback runs once.
// - changeIconTypeWithAnimation: 0.2 s shrink, new pictures while hidden,
//   0.2 s grow. It first finishes a running destroy at once (its callback
//   runs then, never again later).
//
// Main thread only.

#include <functional>

#include "engine/scene/Node.h"
#include "engine/scene/Sprite.h"

class IconSprite : public engine::Node {
  public:
    using DestroyCallback = std::function<void()>;

    static constexpr int kEmpty = 0;
    static constexpr int kMaxType = 10;

    /// Auto-released tile of `type` (stored as given), not selected; null
    /// when the node cannot be set up.
    static IconSprite* createWithType(int type);

    /// A type outside 0–10 becomes 0 (empty). A new type reloads the
    /// pictures and restores the normal look; the current one does nothing.
    void setupIconType(int type);
    int getIconType() const { return iconType_; }

    /// Selecting plays the selection sound on every call (also when already
    /// selected); the look changes only when the state does.
    void setupSelected(bool selected);
    bool getSelectionState() const { return isSelected_; }

    /// Shrinks, swaps to `type` while hidden, grows back (0.4 s). Clears the
    /// selection and finishes a running destroy first.
    void changeIconTypeWithAnimation(int type);
    /// Shows the destroyed look over the pulsing burst for 0.4 s, then
    /// empties the tile and calls `callback` (may be empty) once. A destroy
    /// still running is finished first (its callback runs then).
    void destroyIcon(DestroyCallback callback);

    /// Reloads the pictures of the current type and shows the normal look.
    void retsetIcon();
    /// Shows the selected or the normal look for the current state, at once.
    void runIconSelectionAnimation();

    // --- what tests and the scene's checks look at ---
    /// True from destroyIcon until the destroy has finished.
    bool isDestroying() const { return destroying_; }
    engine::Sprite* normalSprite() const { return normalSprite_; }
    engine::Sprite* selectedSprite() const { return selectedSprite_; }
    engine::Sprite* selectedFrameSprite() const { return selectedFrameSprite_; }
    engine::Sprite* destroySprite() const { return destroySprite_; }
    engine::Sprite* boomSprite() const { return boomSprite_; }

  protected:
    IconSprite() = default;
    ~IconSprite() override = default;  // a pending callback is dropped, not called

  private:
    bool initWithType(int type);
    void initUI();
    engine::Sprite* addLook(const char* fileName, bool visible, int zOrder);
    /// The end of a destroy: the tile empties, then the pending callback
    /// runs (it is cleared first, so it may start another destroy).
    void finishDestroy();

    // Children, held by the node tree.
    engine::Sprite* normalSprite_ = nullptr;
    engine::Sprite* selectedSprite_ = nullptr;
    engine::Sprite* selectedFrameSprite_ = nullptr;
    engine::Sprite* destroySprite_ = nullptr;
    engine::Sprite* boomSprite_ = nullptr;
    int iconType_ = kEmpty;
    bool isSelected_ = false;
    bool destroying_ = false;
    DestroyCallback destroyCallback_;
};
