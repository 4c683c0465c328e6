#pragma once
// What the other processes of a cluster must hear of a change made to an
// account here: one account's connections are all on its owner's process,
// but a link code's maker, a new or former friend, or a connection that
// proved a key now dropped may be on another. The cluster layer carries it
// over the broker; a lone process has none. Network thread only; no call
// waits.

#include <cstdint>
#include <string>

namespace mivo::server {

class AccountChanges {
  public:
    virtual ~AccountChanges() = default;
    /// `maker`'s link code `code` was used here: the connection that asked
    /// for it, on the process that holds `maker`, is told.
    virtual void linkUsed(int32_t maker, const std::string& code) = 0;
    /// `other`, a player here, added (`added`) or removed `uid`, a player of
    /// another process, as a friend; `otherName` is what `uid` is shown.
    virtual void friendshipChanged(int32_t uid, int32_t other, const std::string& otherName,
                                   bool added) = 0;
    /// `uid`'s device keys but `kept` (the stored form) were dropped here:
    /// connections of the other processes that proved another one lose it.
    virtual void keysDropped(int32_t uid, const std::string& kept) = 0;
};

}  // namespace mivo::server
