/*
 * Keeps the times of the counted uses per address, oldest first, and compares how many still lie
 * within the window with the limit.
 */
#include "server/game/AddressQuota.h"

namespace mivo::server {

void AddressQuota::dropOld(std::deque<Time>& uses, Time now) const {
    // Times are added in order, so the first one young enough ends the scan; a use exactly one
    // window old is out.
    while (!uses.empty() && now - uses.front() >= window_) {
        uses.pop_front();
    }
}

bool AddressQuota::take(const std::string& address, Time now) {
    if (limit_ <= 0) {
        return true;
    }
    std::deque<Time>& uses = uses_[address];
    dropOld(uses, now);
    // A refused try is not recorded, so retrying does not lengthen the wait.
    if (uses.size() >= static_cast<std::size_t>(limit_)) {
        return false;
    }
    uses.push_back(now);
    return true;
}

bool AddressQuota::full(const std::string& address, Time now) {
    if (limit_ <= 0) {
        return false;
    }
    const auto found = uses_.find(address);
    if (found == uses_.end()) {
        return false;
    }
    dropOld(found->second, now);
    return found->second.size() >= static_cast<std::size_t>(limit_);
}

void AddressQuota::forgetOld(Time now) {
    for (auto it = uses_.begin(); it != uses_.end();) {
        dropOld(it->second, now);
        it = it->second.empty() ? uses_.erase(it) : std::next(it);
    }
}

}  // namespace mivo::server
