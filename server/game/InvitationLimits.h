#pragma once
// What keeps friend-fight invitations from becoming a storm on the invitee's
// screen: at most `perMinute` invitations delivered from one player within
// any minute, and after the invitee refuses one, a cool-down in which that
// inviter's invitations to that invitee are refused at once. A refusal the
// server makes itself (offline, busy) starts none. Network thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <map>
#include <unordered_map>
#include <utility>

namespace mivo::server {

class InvitationLimits {
  public:
    using Time = std::chrono::steady_clock::time_point;

    enum class Verdict { Allowed, CoolingDown, TooMany };

    /// 0 switches either limit off.
    InvitationLimits(int perMinute, std::chrono::milliseconds cooldown)
        : perMinute_(perMinute), cooldown_(cooldown) {}

    /// Whether `inviter` may invite `invitee` now; counts nothing.
    Verdict check(int32_t inviter, int32_t invitee, Time now);
    /// An invitation from `inviter` reached its friend.
    void delivered(int32_t inviter, Time now);
    /// `invitee` refused an invitation of `inviter`.
    void refusedByInvitee(int32_t inviter, int32_t invitee, Time now);
    /// Forget what no longer limits anyone.
    void forgetOld(Time now);

    std::size_t trackedCount() const { return sent_.size() + coolingDown_.size(); }

  private:
    static constexpr std::chrono::minutes kWindow{1};

    int perMinute_;
    std::chrono::milliseconds cooldown_;
    // Delivery times within the last minute per inviter, oldest first; at
    // most perMinute_ of them.
    std::unordered_map<int32_t, std::deque<Time>> sent_;
    // (inviter, invitee) and when its cool-down ends.
    std::map<std::pair<int32_t, int32_t>, Time> coolingDown_;
};

}  // namespace mivo::server
