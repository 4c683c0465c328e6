// The allocator's large-block policy, read back from glibc's own figures.

#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>

#include "engine/platform/HeapTrim.h"

#if defined(__GLIBC__)
#include <malloc.h>
#endif

namespace {

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
constexpr bool kOwnAllocator = true;
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
constexpr bool kOwnAllocator = true;
#else
constexpr bool kOwnAllocator = false;
#endif
#else
constexpr bool kOwnAllocator = false;
#endif

// Kept out of the optimiser's reach, so the blocks are really allocated.
void* volatile sink = nullptr;

void* touched(std::size_t bytes) {
    void* block = std::malloc(bytes);
    std::memset(block, 1, bytes);
    sink = block;
    return block;
}

// After a decoded picture of megabytes is freed, glibc on its own takes
// blocks up to that size from the heap, whose freed pages stay resident.
// With the policy set, a block at the threshold still gets pages of its own
// and hands them back when freed; one below it comes from the heap.
TEST(HeapTrim, BlocksAtTheThresholdStayMappedAfterALargerOneIsFreed) {
#if !defined(__GLIBC__)
    GTEST_SKIP() << "glibc's setting";
#else
    if (kOwnAllocator) {
        GTEST_SKIP() << "the sanitizer's allocator has no such setting";
    }
    engine::keepLargeBlocksMapped();
    std::free(touched(8u << 20));  // would raise glibc's own threshold to 8 MiB

    const std::size_t before = mallinfo2().hblks;
    void* atLimit = touched(engine::kLargeBlockBytes);
    void* below = touched(engine::kLargeBlockBytes - 4096);
    EXPECT_EQ(mallinfo2().hblks, before + 1) << "only the block at the threshold is mapped alone";
    std::free(atLimit);
    EXPECT_EQ(mallinfo2().hblks, before) << "and it is handed back when freed";
    std::free(below);
#endif
}

}  // namespace
