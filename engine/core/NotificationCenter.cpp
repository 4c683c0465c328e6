/*
 * Keeps all registrations in one list, in the order added, and calls those whose name matches a
 * post. The mutex guards the list and is not held during callbacks, so a callback may add, remove
 * or post again. Removal takes the entry off the list and also clears its alive flag, which a
 * running post reads just before each call.
 */
#include "engine/core/NotificationCenter.h"

#include <algorithm>
#include <atomic>

#include "engine/core/Ref.h"
#include "engine/core/RefPtr.h"

namespace engine {

NotificationCenter& NotificationCenter::getInstance() {
    static NotificationCenter center;
    return center;
}

void NotificationCenter::addObserver(const void* target, const std::string& name,
                                     Callback callback) {
    auto observer = std::make_shared<Observer>(
        Observer{target, name, std::move(callback), std::make_shared<std::atomic<bool>>(true)});
    std::lock_guard<std::mutex> lock(mutex_);
    observers_.push_back(std::move(observer));
}

void NotificationCenter::removeObserver(const void* target, const std::string& name) {
    std::lock_guard<std::mutex> lock(mutex_);
    auto gone = [&](const std::shared_ptr<Observer>& o) {
        if (o->target == target && o->name == name) {
            // A running post may still hold this observer in its snapshot; the flag is what tells
            // it to skip the call.
            o->alive->store(false);
            return true;
        }
        return false;
    };
    // remove_if keeps the remaining observers in their order, which is also the order of delivery.
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(), gone), observers_.end());
}

int NotificationCenter::removeAllObservers(const void* target) {
    std::lock_guard<std::mutex> lock(mutex_);
    int removed = 0;
    auto gone = [&](const std::shared_ptr<Observer>& o) {
        if (o->target == target) {
            o->alive->store(false);
            ++removed;
            return true;
        }
        return false;
    };
    observers_.erase(std::remove_if(observers_.begin(), observers_.end(), gone), observers_.end());
    return removed;
}

void NotificationCenter::postNotification(const std::string& name, Ref* object) {
    // Without this reference, a callback that drops the last other one would destroy the object
    // before later observers see it.
    RefPtr<Ref> keep(object);
    std::vector<std::shared_ptr<Observer>> snapshot;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        for (const auto& o : observers_) {
            if (o->name == name) {
                // Copies the pointer, not the observer, so a removal made after this point still
                // shows through.
                snapshot.push_back(o);
            }
        }
    }
    for (const auto& o : snapshot) {
        // Skips observers removed earlier in this post; the callback object
        // itself stays valid because the snapshot shares it.
        if (o->alive->load()) {
            o->callback(object);
        }
    }
}

std::size_t NotificationCenter::observerCount(const std::string& name) const {
    std::lock_guard<std::mutex> lock(mutex_);
    return static_cast<std::size_t>(
        std::count_if(observers_.begin(), observers_.end(),
                      [&](const std::shared_ptr<Observer>& o) { return o->name == name; }));
}

}  // namespace engine
