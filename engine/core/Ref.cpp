/*
 * Counts references atomically and deletes the object on the last release; autorelease hands one
 * reference to the pool.
 */
#include "engine/core/Ref.h"

#include <cassert>

#include "engine/core/AutoreleasePool.h"

namespace engine {

Ref::~Ref() = default;

void Ref::retain() const {
    [[maybe_unused]] std::uint32_t before = count_.fetch_add(1, std::memory_order_relaxed);
    assert(before > 0 && "retain on an object that is being destroyed");
}

void Ref::release() const {
    // Acquire-release order lets the deleting thread see what other threads wrote before their own
    // releases.
    std::uint32_t before = count_.fetch_sub(1, std::memory_order_acq_rel);
    assert(before > 0 && "release without a matching retain");
    if (before == 1) {
        delete this;
    }
}

Ref* Ref::autorelease() {
    AutoreleasePool::instance().add(this);
    return this;
}

}  // namespace engine
