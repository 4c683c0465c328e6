#pragma once
// Presence across the cluster's processes: this process's players' state
// changes go out (the cluster layer publishes them); another process's come
// in through Presence::remote().

#include <cstdint>
#include <vector>

namespace mivo::server {

class PresenceShare {
  public:
    virtual ~PresenceShare() = default;
    /// `uid`, a player here, is now in `state` (0 offline, 1 online, 2 in a
    /// fight); `friends` are whom to tell.
    virtual void changed(int32_t uid, int32_t state, const std::vector<int32_t>& friends) = 0;
};

}  // namespace mivo::server
