/*
 * Limits friend-fight invitations through two records: recent delivery times by inviter, and
 * cool-down ends by (inviter, invitee) pair. check gives the verdict and only prunes what has
 * lapsed; delivered uses up the allowance and refusedByInvitee starts a cool-down, so callers have
 * to report both events.
 */
#include "server/game/InvitationLimits.h"

namespace mivo::server {

InvitationLimits::Verdict InvitationLimits::check(int32_t inviter, int32_t invitee, Time now) {
    if (const auto cooling = coolingDown_.find({inviter, invitee}); cooling != coolingDown_.end()) {
        if (now < cooling->second) {
            return Verdict::CoolingDown;
        }
        coolingDown_.erase(cooling);
    }
    if (perMinute_ == 0) {
        return Verdict::Allowed;
    }
    const auto sent = sent_.find(inviter);
    if (sent == sent_.end()) {
        return Verdict::Allowed;
    }
    std::deque<Time>& times = sent->second;
    // An age equal to the window is already out: a delivery at second 0 counts at second 59 and no
    // longer at second 60.
    while (!times.empty() && now - times.front() >= kWindow) {
        times.pop_front();
    }
    return times.size() >= static_cast<std::size_t>(perMinute_) ? Verdict::TooMany
                                                                : Verdict::Allowed;
}

void InvitationLimits::delivered(int32_t inviter, Time now) {
    if (perMinute_ == 0) {
        return;
    }
    std::deque<Time>& times = sent_[inviter];
    times.push_back(now);
    while (times.size() > static_cast<std::size_t>(perMinute_)) {
        times.pop_front();
    }
}

void InvitationLimits::refusedByInvitee(int32_t inviter, int32_t invitee, Time now) {
    if (cooldown_.count() > 0) {
        coolingDown_[{inviter, invitee}] = now + cooldown_;
    }
}

void InvitationLimits::forgetOld(Time now) {
    for (auto it = sent_.begin(); it != sent_.end();) {
        // The newest delivery is at the back, so once it has lapsed the older ones have too.
        if (it->second.empty() || now - it->second.back() >= kWindow) {
            it = sent_.erase(it);
        } else {
            ++it;
        }
    }
    for (auto it = coolingDown_.begin(); it != coolingDown_.end();) {
        it = now >= it->second ? coolingDown_.erase(it) : std::next(it);
    }
}

}  // namespace mivo::server
