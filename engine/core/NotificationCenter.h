#pragma once
// NotificationCenter: named notifications delivered synchronously on the
// posting thread.
//
// Guarantees (any thread may call every function):
// - post() takes a snapshot of the observers of that name under the lock and
//   calls them outside it, in the order they were added. The posted object is
//   retained for the whole post.
// - An observer removed (removeObserver / removeAllObservers) on another
//   thread while a post is running may still receive that one post if the
//   post's snapshot was taken before the removal; it receives no post whose
//   snapshot is taken after removeObserver returns. removeObserver does not
//   wait for running posts: an observer that must never run after its owner
//   dies removes itself from the thread that destroys the owner, or keeps the
//   owner alive (retain) inside the callback, as the game's scenes do by
//   handing work to the main thread.
// - An observer removed on the posting thread from inside a callback of the
//   same post is not called later in that post.
// - Observers added during a post are not called by that post.

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

namespace engine {

class Ref;

class NotificationCenter {
  public:
    using Callback = std::function<void(Ref* object)>;

    static NotificationCenter& getInstance();

    /// Adds an observer for (target, name). A target may observe a name more
    /// than once; each registration is called.
    void addObserver(const void* target, const std::string& name, Callback callback);
    /// Removes every registration of (target, name).
    void removeObserver(const void* target, const std::string& name);
    /// Removes every registration of target; returns how many.
    int removeAllObservers(const void* target);
    /// Posts synchronously on the calling thread. `object` may be null.
    void postNotification(const std::string& name, Ref* object = nullptr);

    std::size_t observerCount(const std::string& name) const;

  private:
    struct Observer {
        const void* target;
        std::string name;
        Callback callback;
        std::shared_ptr<std::atomic<bool>> alive;
    };

    mutable std::mutex mutex_;
    std::vector<std::shared_ptr<Observer>> observers_;
};

}  // namespace engine
