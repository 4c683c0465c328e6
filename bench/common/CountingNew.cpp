/*
 * Puts malloc and free behind the global allocation operators and adds to one atomic counter per
 * request; callers subtract two readings to count a stretch of code.
 */
#include "bench/common/CountingNew.h"

#include <atomic>
#include <cstdlib>
#include <new>

namespace {
std::atomic<unsigned long long> gNews{0};
}

unsigned long long mivo::bench::allocationCount() {
    return gNews.load();
}

// GCC cannot see that these replace the global pair, and warns about
// free() on "new" memory.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmismatched-new-delete"
void* operator new(std::size_t size) {
    gNews.fetch_add(1, std::memory_order_relaxed);
    // malloc(0) may return null, which would be taken for a failure and throw.
    if (void* p = std::malloc(size == 0 ? 1 : size)) {
        return p;
    }
    throw std::bad_alloc();
}
void* operator new[](std::size_t size) {
    // Counted once, by the single-object form.
    return operator new(size);
}
void operator delete(void* p) noexcept {
    std::free(p);
}
void operator delete[](void* p) noexcept {
    std::free(p);
}
void operator delete(void* p, std::size_t) noexcept {
    std::free(p);
}
void operator delete[](void* p, std::size_t) noexcept {
    std::free(p);
}
#pragma GCC diagnostic pop
