/*
 * Batching runs in two passes over the queue. The first gives each drawable command to a batch and
 * appends an Item with its index, bounds and resolved state to that batch's list; the second walks
 * the batches in order and has emit write their vertices, so each batch ends up as one contiguous
 * range. The first pass relies on batches_[i] and items_[i] describing the same batch, barriers
 * included. The results are members that the next build clears.
 */
#include "engine/backend/gl/GlBatcher.h"

#include <algorithm>

#include "engine/render/RenderQueue.h"

namespace engine::gl {
namespace {

// The comparisons are strict, so rectangles that only share an edge do not overlap: x ranges 0–10
// and 10–20 give 10 < 10, which is false. Adjacent tiles therefore do not block each other's
// batching.
bool overlaps(const Rect& a, const Rect& b) {
    return a.minX() < b.maxX() && b.minX() < a.maxX() && a.minY() < b.maxY() && b.minY() < a.maxY();
}

// Takes the box of the transformed vertices, with the range cut to what the queue holds; an empty
// range gives a default Rect.
Rect triangleBounds(const RenderQueue& queue, const DrawCommand& c) {
    const std::vector<Vertex>& vertices = queue.vertices();
    std::uint32_t end = std::min<std::uint32_t>(c.firstVertex + c.vertexCount,
                                                static_cast<std::uint32_t>(vertices.size()));
    if (c.firstVertex >= end) {
        return {};
    }
    float minX = 1e30f, minY = 1e30f, maxX = -1e30f, maxY = -1e30f;
    for (std::uint32_t i = c.firstVertex; i < end; ++i) {
        Vec2 p = c.transform.apply(vertices[i].position);
        minX = std::min(minX, p.x);
        maxX = std::max(maxX, p.x);
        minY = std::min(minY, p.y);
        maxY = std::max(maxY, p.y);
    }
    return {minX, minY, maxX - minX, maxY - minY};
}

// Adding 127 rounds to the nearest value instead of down, and 255 leaves the other factor
// unchanged: 255 * 128 + 127 = 32767, divided by 255 is 128.
std::uint8_t modulate(std::uint8_t a, std::uint8_t b) {
    return static_cast<std::uint8_t>((unsigned{a} * unsigned{b} + 127u) / 255u);
}

}  // namespace

// Clip barriers sit in batches_ too but draw no vertices of their own, so they are left out.
std::size_t GlBatcher::drawBatchCount() const {
    return static_cast<std::size_t>(
        std::count_if(batches_.begin(), batches_.end(), [](const GlBatch& b) {
            return b.type == CommandType::Quad || b.type == CommandType::Triangles;
        }));
}

// Quads and triangles may share a batch, since both end up as plain triangles. The threshold
// matters only for mask commands.
bool GlBatcher::sameState(const GlBatch& batch, const DrawCommand& c, const GlDrawState& s,
                          unsigned program, float threshold) const {
    return (batch.type == CommandType::Quad || batch.type == CommandType::Triangles) &&
           batch.texture == s.texture && batch.program == program && batch.blend == c.blend &&
           batch.mask == c.mask && batch.clipDepth == c.clipDepth &&
           (!c.mask || batch.alphaThreshold == threshold);
}

void GlBatcher::build(const RenderQueue& queue, const Resolver& resolve, unsigned maskProgram,
                      Size designSize) {
    // Maps 0..width to -1..1 together with the -1 in clip(): for a width of 800 the factor is
    // 0.0025, so x = 800 gives 2 - 1 = 1. A size of zero falls back to 1 to avoid dividing by it.
    toClipX_ = designSize.width > 0.0f ? 2.0f / designSize.width : 1.0f;
    toClipY_ = designSize.height > 0.0f ? 2.0f / designSize.height : 1.0f;
    batches_.clear();
    vertices_.clear();
    thresholds_.clear();
    std::size_t used = 0;  // entries of items_ in use (the rest keep their capacity)
    std::size_t segmentStart = 0;
    const std::vector<DrawCommand>& commands = queue.commands();

    for (std::uint32_t index = 0; index < commands.size(); ++index) {
        const DrawCommand& c = commands[index];
        if (c.type == CommandType::ClipBegin || c.type == CommandType::ClipContent ||
            c.type == CommandType::ClipEnd) {
            if (c.type == CommandType::ClipBegin) {
                thresholds_.push_back(c.alphaThreshold);
            } else if (c.type == CommandType::ClipEnd && !thresholds_.empty()) {
                thresholds_.pop_back();
            }
            GlBatch barrier;
            barrier.type = c.type;
            barrier.clipDepth = c.clipDepth;
            barrier.alphaThreshold = c.alphaThreshold;
            barrier.inverted = c.inverted;
            batches_.push_back(barrier);
            // A barrier takes an item list as well, left empty, to keep the indices of items_ and
            // batches_ in step. Clearing a list from an earlier frame keeps its capacity.
            if (items_.size() <= used) {
                items_.emplace_back();
            }
            items_[used++].clear();
            // The walk back stops here, so later commands cannot join a batch before the barrier.
            segmentStart = batches_.size();
            continue;
        }
        if (c.type == CommandType::Triangles && c.vertexCount < 3) {
            continue;
        }
        GlDrawState state = resolve(c);
        unsigned program = c.mask ? maskProgram : state.program;
        // With nested clips a mask command takes the threshold of the innermost open level.
        float threshold = c.mask && !thresholds_.empty() ? thresholds_.back() : 1.0f;
        Rect bounds = c.type == CommandType::Quad ? c.transform.applyToRect(c.rect)
                                                  : triangleBounds(queue, c);

        // Walk back over the batches of this segment: join the first one of
        // the same state, unless something drawn after it is in the way.
        std::size_t target = batches_.size();
        std::size_t travelled = 0;
        for (std::size_t j = batches_.size(); j > segmentStart && travelled < kLookback;) {
            --j;
            // State is tested before overlap because a joining command is appended after the
            // batch's own items, so overlapping those still draws in order.
            if (sameState(batches_[j], c, state, program, threshold)) {
                target = j;
                break;
            }
            bool blocked = false;
            for (const Item& item : items_[j]) {
                if (overlaps(item.bounds, bounds)) {
                    blocked = true;
                    break;
                }
            }
            if (blocked) {
                break;
            }
            // Counted by whole batches, so the last one examined may carry the total past
            // kLookback.
            travelled += items_[j].size();
        }
        if (target == batches_.size()) {
            GlBatch batch;
            batch.type = c.type;
            batch.texture = state.texture;
            batch.program = program;
            batch.blend = c.blend;
            batch.mask = c.mask;
            batch.clipDepth = c.clipDepth;
            batch.alphaThreshold = threshold;
            batches_.push_back(batch);
            if (items_.size() <= used) {
                items_.emplace_back();
            }
            items_[used++].clear();
        }
        items_[target].push_back(Item{index, bounds, state});
    }

    // Ranges can be set only now, as any later command of a segment could still have joined an
    // earlier batch.
    for (std::size_t b = 0; b < batches_.size(); ++b) {
        GlBatch& batch = batches_[b];
        batch.firstVertex = static_cast<std::uint32_t>(vertices_.size());
        for (const Item& item : items_[b]) {
            emit(queue, item);
        }
        batch.vertexCount = static_cast<std::uint32_t>(vertices_.size()) - batch.firstVertex;
    }
}

void GlBatcher::emit(const RenderQueue& queue, const Item& item) {
    const DrawCommand& c = queue.commands()[item.command];
    if (c.type == CommandType::Quad) {
        float u0 = 0.0f, v0 = 0.0f, u1 = 1.0f, v1 = 1.0f;
        if (c.texture != nullptr) {
            u0 = c.textureRect.minX() / item.state.textureWidth;
            u1 = c.textureRect.maxX() / item.state.textureWidth;
            v0 = c.textureRect.minY() / item.state.textureHeight;
            v1 = c.textureRect.maxY() / item.state.textureHeight;
        }
        const AffineTransform& t = c.transform;
        Vec2 bl = t.apply({c.rect.minX(), c.rect.minY()});
        Vec2 br = t.apply({c.rect.maxX(), c.rect.minY()});
        Vec2 tr = t.apply({c.rect.maxX(), c.rect.maxY()});
        Vec2 tl = t.apply({c.rect.minX(), c.rect.maxY()});
        const Color4B& k = c.color;
        bl = clip(bl);
        br = clip(br);
        tr = clip(tr);
        tl = clip(tl);
        // The bottom corners take v1, the larger v, because texture rows count from the top: rows
        // 0–32 of a 64-high texture put 0.5 at the bottom and 0 at the top.
        GlVertex vbl{bl.x, bl.y, k.r, k.g, k.b, k.a, u0, v1};
        GlVertex vbr{br.x, br.y, k.r, k.g, k.b, k.a, u1, v1};
        GlVertex vtr{tr.x, tr.y, k.r, k.g, k.b, k.a, u1, v0};
        GlVertex vtl{tl.x, tl.y, k.r, k.g, k.b, k.a, u0, v0};
        vertices_.insert(vertices_.end(), {vbl, vbr, vtr, vbl, vtr, vtl});
        return;
    }
    const std::vector<Vertex>& source = queue.vertices();
    std::uint32_t available = static_cast<std::uint32_t>(source.size());
    if (c.firstVertex >= available) {
        return;
    }
    // Rounds down to whole triangles, 8 vertices becoming 6. Leftovers would shift the grouping of
    // every triangle after them in the same batch.
    std::uint32_t count = std::min(c.vertexCount, available - c.firstVertex) / 3 * 3;
    std::uint32_t end = c.firstVertex + count;
    for (std::uint32_t i = c.firstVertex; i < end; ++i) {
        const Vertex& v = source[i];
        Vec2 p = clip(c.transform.apply(v.position));
        vertices_.push_back(GlVertex{p.x, p.y, modulate(v.color.r, c.color.r),
                                     modulate(v.color.g, c.color.g), modulate(v.color.b, c.color.b),
                                     modulate(v.color.a, c.color.a), v.texCoord.x, v.texCoord.y});
    }
}

}  // namespace engine::gl
