#pragma once
// FrameDamage: the part of the frame that a new render queue changes
// against the queue drawn before, so the renderer redraws only that part
// (under a scissor) of a picture it keeps between frames.
//
// Each command is reduced to a fingerprint of everything that affects its
// pixels (textures by serial, never by address, so a picture made where a
// freed one was still counts as new) and its world bounds. The queues are
// compared from both ends; the commands in between, old and new, are the
// change, and the union of their bounds is the damage. A changed command
// without bounds of its own (a clipping command) damages the whole frame,
// and so does the first queue after invalidate(). CPU only.

#include <cstdint>
#include <vector>

#include "engine/math/Vec2.h"

namespace engine {
class RenderQueue;
}

namespace engine::gl {

class FrameDamage {
  public:
    enum class Kind {
        None,   ///< the new queue draws the same picture
        Area,   ///< only `area` changed
        Whole,  ///< redraw everything
    };
    struct Result {
        Kind kind = Kind::Whole;
        Rect area;  ///< design units; set for Area
    };

    /// Compares `queue` with the previous call's and remembers it.
    Result update(const RenderQueue& queue);
    /// The next update damages the whole frame (the kept picture is gone or
    /// no longer matches: a new size, a new context).
    void invalidate() { valid_ = false; }

  private:
    struct Entry {
        std::uint64_t fingerprint = 0;
        Rect bounds;
        bool hasBounds = false;
        bool operator==(const Entry& other) const {
            return fingerprint == other.fingerprint && bounds == other.bounds &&
                   hasBounds == other.hasBounds;
        }
    };
    static void describe(const RenderQueue& queue, std::vector<Entry>& out);

    std::vector<Entry> previous_;
    std::vector<Entry> current_;
    bool valid_ = false;
};

}  // namespace engine::gl
