#pragma once
// LifetimeToken: a member whose end tells work queued for later that its
// owner is gone. Whoever queues work that captures `this` (main-thread tasks
// posted from another thread, HTTP answers) keeps one and hands out its
// watch; the work runs only while the token lives.
//
// Threads: create and destroy the token on the main thread. Take the watch
// there too (e.g. when registering an observer); the watch itself may be
// copied and handed to any thread. Queued work runs on the main thread, so
// the token cannot end while that work runs.

#include <functional>
#include <memory>

namespace engine {

class LifetimeToken {
  public:
    using Watch = std::weak_ptr<const void>;

    LifetimeToken() : alive_(std::make_shared<char>(0)) {}
    LifetimeToken(const LifetimeToken&) = delete;
    LifetimeToken& operator=(const LifetimeToken&) = delete;

    /// Expires when the token is destroyed.
    Watch watch() const { return alive_; }

  private:
    std::shared_ptr<const void> alive_;
};

/// Any thread. Queues `function` for the main thread (runOnMainThread); there
/// it runs only if the token behind `watch` still lives.
void runOnMainThreadIfAlive(LifetimeToken::Watch watch, std::function<void()> function);

}  // namespace engine
