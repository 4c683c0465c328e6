/*
 * Finds which part of the picture changed between two successive render queues. update() has
 * describe() turn the new queue into one entry per command, a hash plus transformed bounds, then
 * strips the equal entries at the front and at the back and unites the bounds of what is left in
 * both lists. The new list becomes the old one for the next call, so update() must see the queues
 * in the order they are drawn into the kept picture.
 */
#include "engine/backend/gl/GlDamage.h"

#include <algorithm>
#include <cstring>

#include "engine/image/Texture.h"
#include "engine/render/RenderQueue.h"

namespace engine::gl {
namespace {

// FNV-1a over the bytes of each field.
class Fingerprint {
  public:
    // Hashes the object's raw bytes, so the result depends on the exact type passed, and a pointer
    // counts by its address, not by what it points to.
    template <typename T>
    void add(const T& value) {
        unsigned char bytes[sizeof(T)];
        std::memcpy(bytes, &value, sizeof(T));
        for (unsigned char b : bytes) {
            hash_ = (hash_ ^ b) * 1099511628211ull;
        }
    }
    std::uint64_t value() const { return hash_; }

  private:
    std::uint64_t hash_ = 14695981039346656037ull;
};

void addRect(Fingerprint& f, const Rect& r) {
    f.add(r.origin.x);
    f.add(r.origin.y);
    f.add(r.size.width);
    f.add(r.size.height);
}

Rect unite(const Rect& a, const Rect& b) {
    float x0 = std::min(a.minX(), b.minX());
    float y0 = std::min(a.minY(), b.minY());
    float x1 = std::max(a.maxX(), b.maxX());
    float y1 = std::max(a.maxY(), b.maxY());
    return Rect(x0, y0, x1 - x0, y1 - y0);
}

}  // namespace

void FrameDamage::describe(const RenderQueue& queue, std::vector<Entry>& out) {
    out.clear();
    const std::vector<Vertex>& vertices = queue.vertices();
    for (const DrawCommand& c : queue.commands()) {
        Fingerprint f;
        f.add(c.type);
        f.add(c.texture != nullptr ? c.texture->getSerial() : 0);
        f.add(c.program);
        f.add(c.blend);
        f.add(c.transform.a);
        f.add(c.transform.b);
        f.add(c.transform.c);
        f.add(c.transform.d);
        f.add(c.transform.tx);
        f.add(c.transform.ty);
        f.add(c.color);
        f.add(c.alphaThreshold);
        f.add(c.inverted);
        f.add(c.mask);
        f.add(c.clipDepth);
        Entry e;
        if (c.type == CommandType::Quad) {
            addRect(f, c.rect);
            addRect(f, c.textureRect);
            e.bounds = c.transform.applyToRect(c.rect);
            e.hasBounds = true;
        } else if (c.type == CommandType::Triangles) {
            // The end is clamped to the vertex list; a range that starts past it runs no iteration
            // and leaves an empty box at the origin.
            const std::uint32_t end = std::min<std::uint32_t>(
                c.firstVertex + c.vertexCount, static_cast<std::uint32_t>(vertices.size()));
            float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
            for (std::uint32_t i = c.firstVertex; i < end; ++i) {
                const Vertex& v = vertices[i];
                f.add(v.position.x);
                f.add(v.position.y);
                f.add(v.color);
                f.add(v.texCoord.x);
                f.add(v.texCoord.y);
                Vec2 p = c.transform.apply(v.position);
                // The first vertex replaces the zero starting box; otherwise the origin would be
                // drawn into the bounds of a shape far from it.
                if (i == c.firstVertex) {
                    x0 = x1 = p.x;
                    y0 = y1 = p.y;
                }
                x0 = std::min(x0, p.x);
                y0 = std::min(y0, p.y);
                x1 = std::max(x1, p.x);
                y1 = std::max(y1, p.y);
            }
            e.bounds = Rect(x0, y0, x1 - x0, y1 - y0);
            e.hasBounds = true;
        }
        e.fingerprint = f.value();
        out.push_back(e);
    }
}

FrameDamage::Result FrameDamage::update(const RenderQueue& queue) {
    describe(queue, current_);
    Result result;
    if (valid_) {
        const std::size_t n = previous_.size();
        const std::size_t m = current_.size();
        std::size_t head = 0;
        while (head < n && head < m && previous_[head] == current_[head]) {
            ++head;
        }
        // The limits n - head and m - head keep the two runs from overlapping when entries repeat:
        // old A A against new A gives head 1 and tail 0, so the second A is the change. Old A B C
        // against new A X C gives head 1 and tail 1, leaving B and X.
        std::size_t tail = 0;
        while (tail < n - head && tail < m - head &&
               previous_[n - 1 - tail] == current_[m - 1 - tail]) {
            ++tail;
        }
        bool any = false;
        bool whole = false;
        Rect area;
        auto take = [&](const std::vector<Entry>& entries, std::size_t end) {
            for (std::size_t i = head; i < end && !whole; ++i) {
                if (!entries[i].hasBounds) {
                    whole = true;
                } else {
                    area = any ? unite(area, entries[i].bounds) : entries[i].bounds;
                    any = true;
                }
            }
        };
        take(previous_, n - tail);
        take(current_, m - tail);
        if (whole) {
            result.kind = Kind::Whole;
        } else if (!any) {
            result.kind = Kind::None;
        } else {
            result.kind = Kind::Area;
            result.area = area;
        }
    }
    // Swapping keeps the storage of both vectors for reuse; describe() clears the stale contents
    // on the next call.
    previous_.swap(current_);
    valid_ = true;
    return result;
}

}  // namespace engine::gl
