#pragma once
// QYMaskedHead: the round player head every screen that shows a player
// builds on an anchor node of its layout:
//   - a clipping node (not inverted, alpha threshold 0.8, the stencil's
//     size) whose stencil is the round stencil picture, holding
//   - the head: a QYImageView over the default head picture, whose size
//     stays that of the default picture (downloaded heads are scaled to it),
//   - the frame picture on top (z-order 2),
// all centred on the anchor's origin. The caller keeps the returned head and
// later loads the player's head URL into it.
//
// Main thread only.

#include <string>

namespace engine {
class Node;
}
class QYImageView;

class QYMaskedHead {
  public:
    /// The frame as an image view (most screens) or as a plain sprite (the
    /// friends list's rows).
    enum class FrameKind { ImageView, Sprite };

    struct Pictures {
        std::string stencil;
        std::string defaultHead;
        std::string frame;
    };

    QYMaskedHead() = delete;

    /// Builds the head on `anchor` and returns its image view (held by the
    /// node tree), or null when `anchor` is null or the view cannot be made.
    /// A missing stencil picture (logged) leaves the head square, a missing
    /// frame leaves it without a frame.
    static QYImageView* build(engine::Node* anchor, const Pictures& pictures,
                              FrameKind frameKind = FrameKind::ImageView);

    static constexpr float kAlphaThreshold = 0.8f;
    static constexpr int kFrameZOrder = 2;
};
