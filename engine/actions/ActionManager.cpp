/*
 * Holds the actions in one vector and steps the unpaused ones in the order they were added.
 * Removing marks an entry dead and stops its action; sweep erases the dead ones, at once or,
 * during update, after its loop. Indexes therefore stay valid while a step calls back into the
 * manager. beginFrame must raise frame_ before update, or entries added since the last frame are
 * passed over.
 */
#include "engine/actions/ActionManager.h"

#include <algorithm>

#include "engine/core/Log.h"
#include "engine/scene/Node.h"

namespace engine {

void ActionManager::addAction(Action* action, Node* target, bool paused) {
    if (action == nullptr || target == nullptr) {
        log("ActionManager: null action or target ignored");
        return;
    }
    if (action->isRunning()) {
        log("ActionManager: an action that is already running was started again; ignored");
        return;
    }
    Entry entry;
    entry.action.reset(action);
    entry.target = target;
    entry.frame = frame_;
    entry.paused = paused;
    // Listed before it is started, so a start hook that removes the action finds its entry.
    entries_.push_back(std::move(entry));
    action->startWithTarget(target);
}

void ActionManager::kill(Entry& entry) {
    if (entry.dead) {
        return;
    }
    // Marked before stop() runs, so a stop hook that removes the same action again finds it dead
    // and does not recurse. The entry is not touched after stop(), since a hook that adds an
    // action may move the vector.
    entry.dead = true;
    // Keep the action alive through its stop hooks.
    RefPtr<Action> keep = entry.action;
    keep->stop();
}

void ActionManager::sweep() {
    entries_.erase(
        std::remove_if(entries_.begin(), entries_.end(), [](const Entry& e) { return e.dead; }),
        entries_.end());
}

void ActionManager::removeAction(Action* action) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].action.get() == action && !entries_[i].dead) {
            kill(entries_[i]);
        }
    }
    if (!updating_) {
        sweep();
    }
}

void ActionManager::removeAllActionsFromTarget(const Node* target) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        if (entries_[i].target == target && !entries_[i].dead) {
            kill(entries_[i]);
        }
    }
    if (!updating_) {
        sweep();
    }
}

void ActionManager::removeActionByTag(int tag, const Node* target) {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        Entry& e = entries_[i];
        // Takes the first live match in order of adding; of two entries with tag 5 on this node,
        // the second keeps running.
        if (!e.dead && e.target == target && e.action->getTag() == tag) {
            kill(e);
            break;
        }
    }
    if (!updating_) {
        sweep();
    }
}

Action* ActionManager::getActionByTag(int tag, const Node* target) const {
    for (const Entry& e : entries_) {
        if (!e.dead && e.target == target && e.action->getTag() == tag) {
            return e.action.get();
        }
    }
    return nullptr;
}

std::size_t ActionManager::getNumberOfRunningActionsInTarget(const Node* target) const {
    // Paused entries count as well; dead ones may still be listed until the sweep and are left
    // out.
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(),
                      [&](const Entry& e) { return !e.dead && e.target == target; }));
}

std::size_t ActionManager::getNumberOfRunningActions() const {
    return static_cast<std::size_t>(
        std::count_if(entries_.begin(), entries_.end(), [](const Entry& e) { return !e.dead; }));
}

bool ActionManager::hasActiveActions() const {
    return std::any_of(entries_.begin(), entries_.end(), [](const Entry& e) {
        return !e.dead && !e.paused && e.action->needsFrames();
    });
}

void ActionManager::pauseTarget(const Node* target) {
    // Affects the entries present now; an action added later brings its own paused flag.
    for (Entry& e : entries_) {
        if (e.target == target) {
            e.paused = true;
        }
    }
}

void ActionManager::resumeTarget(const Node* target) {
    for (Entry& e : entries_) {
        if (e.target == target) {
            e.paused = false;
        }
    }
}

void ActionManager::update(float dt) {
    // A step that leads back here returns at once, so no action is advanced from inside another
    // one's step.
    if (updating_) {
        return;
    }
    updating_ = true;
    // Entries appended while stepping (actions started by actions) wait for
    // the next frame: only the first `count` are looked at, and by index,
    // since appending may move the vector.
    const std::size_t count = entries_.size();
    for (std::size_t i = 0; i < count; ++i) {
        // An action added while frame_ is 7 is skipped until beginFrame makes it 8.
        if (entries_[i].dead || entries_[i].paused || entries_[i].frame >= frame_) {
            continue;
        }
        RefPtr<Action> action = entries_[i].action;  // may be stopped while stepping
        double left = action->step(dt);
        // A result of -1 means either going on or stopped, so isRunning() decides; this also drops
        // an action that was stopped directly rather than through the manager.
        if (left >= 0.0 || !action->isRunning()) {
            entries_[i].dead = true;
        }
    }
    updating_ = false;
    sweep();
}

void ActionManager::removeAllActions() {
    for (std::size_t i = 0; i < entries_.size(); ++i) {
        kill(entries_[i]);
    }
    if (!updating_) {
        sweep();
    }
}

}  // namespace engine
