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

void mapLargeBlocksApart(unsigned bytes) {
#if defined(__GLIBC__)
    // Setting the limit also stops glibc from raising it on its own.
    mallopt(M_MMAP_THRESHOLD, static_cast<int>(bytes));
#else
    (void)bytes;
#endif
}

}  // namespace engine
