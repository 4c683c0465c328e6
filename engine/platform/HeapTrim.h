#pragma once
// HeapTrim: hands the heap's free pages back to the system where the C
// library can (glibc's malloc_trim); elsewhere it does nothing. Pictures
// freed on a scene change leave megabytes of free heap between live blocks
// that the allocator would otherwise keep resident.

#include <cstddef>

namespace engine {

void trimHeap();

/// Blocks of `bytes` and more (pictures: decoded pixels, the driver's
/// copies) get mappings of their own, handed back when freed, instead of
/// the default that moves the limit up after the first large free and
/// lets later pictures leave holes in the heap. Call at start.
void mapLargeBlocksApart(unsigned bytes = 128u * 1024u);

/// The heap's bytes in use (mapped blocks included) and free inside it,
/// for figures; zeros where the C library does not tell.
struct HeapFigures {
    std::size_t inUse = 0;
    std::size_t free = 0;
};
HeapFigures heapFigures();

}  // namespace engine
