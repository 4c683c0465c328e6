#include "engine/input/KeyboardDispatcher.h"

#include <algorithm>

namespace engine {

int KeyboardDispatcher::addListener(Listener listener) {
    const int id = nextId_++;
    entries_.push_back(Entry{id, std::move(listener)});
    return id;
}

void KeyboardDispatcher::removeListener(int id) {
    for (Entry& entry : entries_) {
        if (entry.id == id) {
            entry.removed = true;
        }
    }
    sweep();
}

void KeyboardDispatcher::removeAllListeners() {
    for (Entry& entry : entries_) {
        entry.removed = true;
    }
    sweep();
}

std::size_t KeyboardDispatcher::getListenerCount() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.removed; }));
}

template <typename Visit>
void KeyboardDispatcher::forEachNewestFirst(Visit visit) {
    // Entries added during the walk are past `count` and wait for the next
    // event; removed ones are only marked until the outermost walk ends.
    ++depth_;
    const std::size_t count = entries_.size();
    for (std::size_t i = count; i-- > 0;) {
        if (entries_[i].removed) {
            continue;
        }
        // A copy: a listener added by this one may move the entries.
        const Listener listener = entries_[i].listener;
        if (visit(listener)) {
            break;
        }
    }
    --depth_;
    sweep();
}

bool KeyboardDispatcher::dispatchKey(const KeyEvent& event) {
    bool taken = false;
    forEachNewestFirst([&](const Listener& listener) {
        taken = listener.onKey && listener.onKey(event);
        return taken;
    });
    return taken;
}

void KeyboardDispatcher::dispatchPointerInput() {
    forEachNewestFirst([](const Listener& listener) {
        if (listener.onPointerInput) {
            listener.onPointerInput();
        }
        return false;
    });
}

void KeyboardDispatcher::sweep() {
    if (depth_ > 0) {
        return;
    }
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.removed; }),
        entries_.end());
}

}  // namespace engine
