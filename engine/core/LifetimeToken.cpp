/*
 * Wraps the function so that the main thread tests the token when the task's turn comes, not when
 * it is queued.
 */
#include "engine/core/LifetimeToken.h"

#include "engine/core/MainThread.h"

namespace engine {

void runOnMainThreadIfAlive(LifetimeToken::Watch watch, std::function<void()> function) {
    runOnMainThread([watch = std::move(watch), function = std::move(function)] {
        if (!watch.expired()) {
            function();
        }
    });
}

}  // namespace engine
