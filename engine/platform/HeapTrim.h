#pragma once
// HeapTrim: hands the heap's free pages back to the system where the C
// library can (glibc's malloc_trim); elsewhere it does nothing. Pictures
// freed on a scene change leave megabytes of free heap between live blocks
// that the allocator would otherwise keep resident.

#include <cstddef>

namespace engine {

void trimHeap();

/// The heap's bytes in use (mapped blocks included) and free inside it,
/// for figures; zeros where the C library does not tell.
struct HeapFigures {
    std::size_t inUse = 0;
    std::size_t free = 0;
};
HeapFigures heapFigures();

}  // namespace engine
