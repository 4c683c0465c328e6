/*
 * Wraps glibc's allocator controls; with any other C library the calls do nothing or report zeros.
 */
#include "engine/platform/HeapTrim.h"

#include <cstdlib>  // defines __GLIBC__ where it is glibc

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace engine {

void trimHeap() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

void keepLargeBlocksMapped(std::size_t threshold) {
#if defined(__GLIBC__)
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(threshold));
#else
    (void)threshold;
#endif
}

HeapFigures heapFigures() {
    HeapFigures figures;
#if defined(__GLIBC__)
    const struct mallinfo2 info = mallinfo2();
    // uordblks leaves out blocks mapped on their own, so hblkhd is added to count them.
    figures.inUse = info.uordblks + info.hblkhd;
    figures.free = info.fordblks;
#endif
    return figures;
}

}  // namespace engine
