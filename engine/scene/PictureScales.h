#pragma once
// PictureScales: how large a frame draws each of its pictures, and the
// pictures' held copies fitted to that before the frame uploads them
// (Texture::fitToScale): a picture from a file drawn at half its texels or
// less on screen is held and uploaded reduced, and made sharper as soon as
// a frame draws it larger. The scale is taken from the commands themselves
// (their transforms, rectangles and texture rectangles, or the triangles'
// texture coordinates) times the target's pixels per design unit, so the
// window's size and density, the resolution policy and any node scale all
// count, and an offscreen picture (a screenshot at the design size) is
// judged at its own scale.
//
// One per renderer (it keeps its list's capacity from frame to frame).
// Main thread only.

#include <cstddef>
#include <vector>

#include "engine/math/Vec2.h"
#include "engine/render/RenderCommand.h"

namespace engine {

class RenderQueue;

class PictureScales {
  public:
    /// Fits each picture of `queue` to the largest scale the queue draws it
    /// at, for a target of `pixelsPerUnit` pixels per design unit on each
    /// axis. Returns how many pictures gave up their copies to be decoded
    /// again sharper.
    std::size_t fit(const RenderQueue& queue, Vec2 pixelsPerUnit);

    /// Screen pixels per texel of the command's picture (texels of the whole
    /// picture, getPixelsWide/High) along the picture axis drawn larger; 0
    /// for an untextured command or one that draws nothing.
    static float pixelsPerTexel(const DrawCommand& command, const std::vector<Vertex>& vertices,
                                Vec2 pixelsPerUnit);

  private:
    struct Entry {
        const Texture* texture;
        float scale;
        const Node* node;
    };
    std::vector<Entry> entries_;
};

}  // namespace engine
