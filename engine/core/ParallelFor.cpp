#include "engine/core/ParallelFor.h"

#include <algorithm>
#include <atomic>
#include <system_error>
#include <thread>
#include <vector>

namespace engine {

std::size_t parallelThreadsFor(std::size_t count, std::size_t maxThreads) {
#ifdef __EMSCRIPTEN__
    (void)count;
    (void)maxThreads;
    return 1;
#else
    const std::size_t cores = std::max<std::size_t>(1, std::thread::hardware_concurrency());
    const std::size_t spare = cores > 1 ? cores - 1 : 1;
    return std::max<std::size_t>(1, std::min({count, maxThreads, spare}));
#endif
}

void parallelFor(std::size_t count, std::size_t maxThreads,
                 const std::function<void(std::size_t)>& work) {
    const std::size_t threads = parallelThreadsFor(count, maxThreads);
    if (threads <= 1) {
        for (std::size_t i = 0; i < count; ++i) {
            work(i);
        }
        return;
    }
    // Items are taken one at a time, so a large one does not hold up a
    // thread's share of small ones.
    std::atomic<std::size_t> next{0};
    auto drain = [&] {
        for (std::size_t i = next.fetch_add(1); i < count; i = next.fetch_add(1)) {
            work(i);
        }
    };
    std::vector<std::thread> helpers;
    helpers.reserve(threads - 1);
    for (std::size_t t = 1; t < threads; ++t) {
        try {
            helpers.emplace_back(drain);
        } catch (const std::system_error&) {
            break;  // no more threads to be had: the ones there are share the rest
        }
    }
    drain();
    for (std::thread& helper : helpers) {
        helper.join();
    }
}

}  // namespace engine
