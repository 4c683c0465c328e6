#pragma once
// KeyboardDispatcher: delivers key presses to listeners, the newest first,
// until one takes the key. It also tells the listeners when the player used
// the mouse or a touch screen, so a keyboard focus can hide until the next
// key. Owned by the Director.
//
// Listeners may be added or removed from any handler: one removed during a
// delivery gets nothing more, one added takes part from the next event on.
// Main thread only.

#include <functional>
#include <vector>

#include "engine/input/KeyEvent.h"

namespace engine {

class KeyboardDispatcher {
  public:
    struct Listener {
        /// True when the key was used (no older listener sees it).
        std::function<bool(const KeyEvent&)> onKey;
        std::function<void()> onPointerInput;
    };

    /// Returns an id for removeListener.
    int addListener(Listener listener);
    void removeListener(int id);
    void removeAllListeners();
    std::size_t getListenerCount() const;

    /// True when a listener took the key.
    bool dispatchKey(const KeyEvent& event);
    /// The backend saw a mouse button or a finger.
    void dispatchPointerInput();

  private:
    struct Entry {
        int id;
        Listener listener;
        bool removed = false;
    };
    template <typename Visit>
    void forEachNewestFirst(Visit visit);
    void sweep();

    std::vector<Entry> entries_;
    int nextId_ = 1;
    int depth_ = 0;
};

}  // namespace engine
