/*
 * Works out, for each reloadable picture in a frame's draw commands, the largest number of screen
 * pixels one of its texels covers, and passes that to Texture::fitToScale. fit gathers an entry
 * per textured command, sorts the entries so that draws of one picture lie side by side, then
 * reduces each run to its largest scale; pixelsPerTexel measures a single command by its type. The
 * entries hold plain pointers and are rebuilt on each call, so they mean nothing between calls.
 */
#include "engine/scene/PictureScales.h"

#include <algorithm>
#include <cmath>

#include "engine/image/Texture.h"
#include "engine/render/RenderQueue.h"
#include "engine/scene/Node.h"

namespace engine {
namespace {

float length(float x, float y) {
    return std::sqrt(x * x + y * y);
}

// For example, 200 texels drawn 100 units wide with an unscaled transform on a target of 2 pixels
// per unit give 0.5 units per texel and so a scale of 1. Negative extents count by their size, and
// an empty texture rectangle returns before the divisions.
float quadScale(const DrawCommand& c, Vec2 pixelsPerUnit) {
    const float texelsWide = std::fabs(c.textureRect.size.width);
    const float texelsHigh = std::fabs(c.textureRect.size.height);
    if (texelsWide <= 0.0f || texelsHigh <= 0.0f) {
        return 0.0f;
    }
    // One texel step along each picture axis, in local units, then on screen.
    const float unitsX = std::fabs(c.rect.size.width) / texelsWide;
    const float unitsY = std::fabs(c.rect.size.height) / texelsHigh;
    const AffineTransform& t = c.transform;
    // The transform comes first and the pixel density second, so each component of the transformed
    // step is multiplied by the density of its own screen axis. With a rotated node and unequal
    // densities, multiplying the finished length instead would give a wrong scale.
    const float alongX = length(t.a * unitsX * pixelsPerUnit.x, t.b * unitsX * pixelsPerUnit.y);
    const float alongY = length(t.c * unitsY * pixelsPerUnit.x, t.d * unitsY * pixelsPerUnit.y);
    return std::max(alongX, alongY);
}

float trianglesScale(const DrawCommand& c, const std::vector<Vertex>& vertices,
                     Vec2 pixelsPerUnit) {
    const auto available = static_cast<std::uint32_t>(vertices.size());
    if (c.firstVertex >= available) {
        return 0.0f;
    }
    // Clips the range to the vertices that exist and rounds it down to whole triangles: a count of
    // 8 with enough vertices yields 6. The check above keeps the unsigned subtraction from
    // wrapping.
    const std::uint32_t end =
        c.firstVertex + std::min(c.vertexCount, available - c.firstVertex) / 3 * 3;
    const auto wide = static_cast<float>(c.texture->getPixelsWide());
    const auto high = static_cast<float>(c.texture->getPixelsHigh());
    float largest = 0.0f;
    for (std::uint32_t i = c.firstVertex; i + 3 <= end; i += 3) {
        Vec2 p[3];
        Vec2 q[3];
        for (int k = 0; k < 3; ++k) {
            const Vertex& v = vertices[i + static_cast<std::uint32_t>(k)];
            const Vec2 world = c.transform.apply(v.position);
            p[k] = Vec2(world.x * pixelsPerUnit.x, world.y * pixelsPerUnit.y);
            q[k] = Vec2(v.texCoord.x * wide, v.texCoord.y * high);
        }
        // The triangle's map from texels to pixels: J = [P1-P0 P2-P0] ·
        // [Q1-Q0 Q2-Q0]^-1; its columns are one texel step along each axis.
        const float f1x = q[1].x - q[0].x, f1y = q[1].y - q[0].y;
        const float f2x = q[2].x - q[0].x, f2y = q[2].y - q[0].y;
        const float det = f1x * f2y - f2x * f1y;
        // det is twice the triangle's area in texels and is the divisor below, so this also avoids
        // dividing by almost nothing.
        if (std::fabs(det) < 1e-6f) {
            continue;  // no area of the picture: says nothing about its scale
        }
        const float e1x = p[1].x - p[0].x, e1y = p[1].y - p[0].y;
        const float e2x = p[2].x - p[0].x, e2y = p[2].y - p[0].y;
        // Example: texel corners (0,0), (10,0), (0,10) landing on pixels (0,0), (5,0), (0,20) give
        // det 100, alongX 50/100 = 0.5 and alongY 200/100 = 2. Taking the absolute value of det
        // makes a mirrored triangle measure the same.
        const float alongX = length(e1x * f2y - e2x * f1y, e1y * f2y - e2y * f1y) / std::fabs(det);
        const float alongY = length(e2x * f1x - e1x * f2x, e2y * f1x - e1y * f2x) / std::fabs(det);
        largest = std::max({largest, alongX, alongY});
    }
    return largest;
}

// Ancestors count as well, because an action on a parent can change the scale at which this node
// is drawn. A null node counts as not animated.
bool animated(const Node* node) {
    for (const Node* n = node; n != nullptr; n = n->getParent()) {
        if (n->getNumberOfRunningActions() > 0) {
            return true;
        }
    }
    return false;
}

}  // namespace

float PictureScales::pixelsPerTexel(const DrawCommand& command, const std::vector<Vertex>& vertices,
                                    Vec2 pixelsPerUnit) {
    if (command.texture == nullptr) {
        return 0.0f;
    }
    if (command.type == CommandType::Quad) {
        return quadScale(command, pixelsPerUnit);
    }
    if (command.type == CommandType::Triangles) {
        return trianglesScale(command, vertices, pixelsPerUnit);
    }
    return 0.0f;
}

std::size_t PictureScales::fit(const RenderQueue& queue, Vec2 pixelsPerUnit) {
    entries_.clear();
    for (const DrawCommand& c : queue.commands()) {
        if (c.texture != nullptr && c.texture->isReloadable()) {
            entries_.push_back(
                {c.texture, pixelsPerTexel(c, queue.vertices(), pixelsPerUnit), c.node});
        }
    }
    // The run loop below ends a run when the texture pointer changes, so this grouping relies on
    // different textures having different serials.
    std::sort(entries_.begin(), entries_.end(), [](const Entry& x, const Entry& y) {
        return x.texture->getSerial() < y.texture->getSerial();
    });
    std::size_t again = 0;
    for (std::size_t first = 0; first < entries_.size();) {
        auto* texture =
            const_cast<Texture*>(entries_[first].texture);  // the copies are the frame's
        std::size_t last = first;
        float scale = 0.0f;
        // The first entry matches itself, so each run has at least one entry and the outer loop
        // moves on. A picture whose draws all measured 0 is passed on with scale 0.
        for (; last < entries_.size() && entries_[last].texture == texture; ++last) {
            scale = std::max(scale, entries_[last].scale);
        }
        // Whether a draw is animated matters only where the copy is made now.
        const bool changes =
            (texture->hasPendingPixels() && texture->getBackendHandle() == 0) ||
            Texture::reductionFor(scale, texture->getPixelsWide(), texture->getPixelsHigh()) <
                texture->getReduction();
        bool moving = false;
        // Walking up the tree for each draw is skipped unless a copy would change, and it stops at
        // the first animated draw. When skipped, fitToScale receives false.
        for (std::size_t i = first; changes && !moving && i < last; ++i) {
            moving = animated(entries_[i].node);
        }
        if (texture->fitToScale(scale, moving)) {
            ++again;
        }
        first = last;
    }
    return again;
}

}  // namespace engine
