#pragma once
// HeapTrim: hands the heap's free pages back to the system where the C
// library can (glibc's malloc_trim); elsewhere it does nothing. Pictures
// freed on a scene change leave megabytes of free heap between live blocks
// that the allocator would otherwise keep resident.

#include <cstddef>

namespace engine {

void trimHeap();

/// Blocks of `threshold` bytes and more get pages of their own from now on,
/// handed back to the system as soon as they are freed. Left to itself,
/// glibc raises that threshold to the largest mapped block freed so far (a
/// decoded picture: megabytes), and from then on such blocks come from the
/// heap or a worker thread's arena, whose freed pages stay resident: a match
/// here grew by 20 MiB that way. Once set, the threshold no longer moves.
/// Where the C library has no such setting it does nothing.
inline constexpr std::size_t kLargeBlockBytes = 128 * 1024;
void keepLargeBlocksMapped(std::size_t threshold = kLargeBlockBytes);

/// The heap's bytes in use (mapped blocks included) and free inside it,
/// for figures; zeros where the C library does not tell.
struct HeapFigures {
    std::size_t inUse = 0;
    std::size_t free = 0;
};
HeapFigures heapFigures();

}  // namespace engine
