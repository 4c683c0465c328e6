#pragma once
// How often each remote address may do a costly thing (make an account):
// at most `limit` times within any `window`. Network thread only.

#include <chrono>
#include <cstddef>
#include <deque>
#include <string>
#include <unordered_map>

namespace mivo::server {

class AddressQuota {
  public:
    using Time = std::chrono::steady_clock::time_point;

    /// A `limit` of 0 allows everything.
    AddressQuota(int limit, std::chrono::milliseconds window) : limit_(limit), window_(window) {}

    /// True, and the use counted, when `address` is still within its quota.
    bool take(const std::string& address, Time now);
    /// True when `address` has used its quota up (nothing is counted).
    bool full(const std::string& address, Time now);
    /// Forget addresses whose uses have all left the window.
    void forgetOld(Time now);
    std::size_t addressCount() const { return uses_.size(); }

  private:
    void dropOld(std::deque<Time>& uses, Time now) const;

    int limit_;
    std::chrono::milliseconds window_;
    std::unordered_map<std::string, std::deque<Time>> uses_;
};

}  // namespace mivo::server
