#pragma once
// parallelFor: runs `work(i)` for every i in [0, count) on up to
// `maxThreads` threads (the calling one among them) and returns when all
// have run. For CPU work of one moment that would otherwise run one item
// after another on the main thread, such as decoding the pictures a screen's
// first frame needs. Each index runs exactly once; `work` must be safe to
// call from several threads at once for different indices.
//
// Where threads are scarce (the browser build's fixed pool) everything runs
// on the calling thread.

#include <cstddef>
#include <functional>

namespace engine {

/// How many threads parallelFor uses for `count` items at most: the
/// machine's cores less one, never more than `maxThreads`, at least one.
std::size_t parallelThreadsFor(std::size_t count, std::size_t maxThreads);

void parallelFor(std::size_t count, std::size_t maxThreads,
                 const std::function<void(std::size_t)>& work);

}  // namespace engine
