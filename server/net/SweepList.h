#pragma once
// The open connections in one dense array, walked a slice at a time: a pass
// over 19 000 connections at once held the network thread for several
// milliseconds every second, so the time-out checks are spread over the
// sweep interval instead. Each item that stays in the list is visited once
// per round, also while others are added or removed during the round
// (removal keeps the visited items before the cursor and the others after
// it). `Item` is a pointer-like type whose target has `std::size_t&
// sweepSlot()`, the item's index here.

#include <algorithm>
#include <cstddef>
#include <utility>
#include <vector>

namespace mivo::server {

template <typename Item>
class SweepList {
  public:
    std::size_t size() const { return items_.size(); }
    bool empty() const { return items_.empty(); }
    const std::vector<Item>& items() const { return items_; }

    /// Added after the cursor: visited in the round under way.
    void add(Item item) {
        item->sweepSlot() = items_.size();
        items_.push_back(std::move(item));
    }

    /// Remove what `target` points to; false when it is not in the list.
    template <typename Target>
    bool remove(Target& target) {
        const std::size_t slot = target.sweepSlot();
        if (slot >= items_.size() || &*items_[slot] != &target) {
            return false;
        }
        if (slot < cursor_) {
            // Visited: the last visited item takes its place, and the last
            // item (not visited yet) the place of that one.
            moveTo(cursor_ - 1, slot);
            --cursor_;
            moveTo(items_.size() - 1, cursor_);
        } else {
            moveTo(items_.size() - 1, slot);
        }
        items_.pop_back();
        return true;
    }

    /// The next `count` items of the round (fewer at its end), moving the
    /// cursor past them. True when this ended the round: the next call
    /// begins a new one.
    template <typename Visit>
    bool visitNext(std::size_t count, Visit visit) {
        const std::size_t end = std::min(items_.size(), cursor_ + count);
        for (std::size_t k = cursor_; k < end; ++k) {
            visit(items_[k]);
        }
        cursor_ = end;
        if (cursor_ < items_.size()) {
            return false;
        }
        cursor_ = 0;
        return true;
    }

  private:
    void moveTo(std::size_t from, std::size_t to) {
        if (from != to) {
            items_[to] = std::move(items_[from]);
            items_[to]->sweepSlot() = to;
        }
    }

    std::vector<Item> items_;
    std::size_t cursor_ = 0;  // items before it were visited this round
};

}  // namespace mivo::server
