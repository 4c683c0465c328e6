/*
 * Moves a connection's answers between the stages and keeps them in sending order, merging held
 * answers where they can wait for the same change.
 */
#include "server/net/OutboundQueue.h"

#include <utility>

namespace mivo::server {

// With change 7 held last, bytes for 0 or 7 join its entry, while bytes for 9 open a new one,
// which keeps changes ascending.
OutboundQueue::Passed OutboundQueue::pass(std::string bytes, uint64_t change) {
    if (change == 0 && held_.empty()) {
        ready_ += bytes;
        return Passed::Ready;
    }
    // Behind what is held already, in order.
    if (!held_.empty() && change <= held_.back().change) {
        held_.back().bytes += bytes;
        return Passed::Held;
    }
    held_.push_back({change, std::move(bytes)});
    return held_.size() == 1 ? Passed::FirstHeld : Passed::Held;
}

OutboundQueue::Passed OutboundQueue::passStaged(uint64_t change) {
    if (staged_.empty()) {
        return Passed::Ready;
    }
    return pass(std::exchange(staged_, {}), change);
}

// Taking 4 of 10 bytes puts 6 in flight, replacing inflight_, so an earlier rest must be done
// first.
bool OutboundQueue::wrote(std::size_t count) {
    if (count >= ready_.size()) {
        ready_ = std::string();  // most connections are idle between answers
        return true;
    }
    inflight_ = ready_.substr(count);
    ready_ = std::string();
    return false;
}

std::size_t OutboundQueue::bytes() const {
    std::size_t total = staged_.size() + ready_.size() + inflight_.size();
    for (const Held& h : held_) {
        total += h.bytes.size();
    }
    return total;
}

}  // namespace mivo::server
