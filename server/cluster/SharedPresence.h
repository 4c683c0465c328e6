#pragma once
// Presence across the cluster's processes over the broker. Each process
// publishes its players' state changes (with whom to tell) on one subject
// that every process hears, and its number of players four times a second. A
// process keeps the others' players' states for friend lists and
// "<#F_ONLINE#>" pushes, and the sum of their counts for "<#QUERY_ONLINE#>".
// A process that joins, or reaches the broker again, asks the others for
// all their players' states. A process not heard from for three seconds is
// gone: its players are offline to this one. All members run on the network
// thread.

#include <chrono>
#include <cstdint>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/net/Asio.h"

#include "server/game/PresenceShare.h"

namespace mivo::server {

class Broker;
class Presence;

class SharedPresence : public PresenceShare {
  public:
    SharedPresence(asio::io_context& io, Broker& broker, Presence& presence);

    /// Subscribe, ask for the others' players and start the count's beat.
    void start();

    void changed(int32_t uid, int32_t state, const std::vector<int32_t>& friends) override;
    /// The process that holds `uid`, a player of another process; empty
    /// when none is known to.
    /// How long `process` has been silent (its count comes every 250 ms);
    /// the longest time for one not heard of.
    std::chrono::steady_clock::duration silence(const std::string& process) const {
        const auto found = processes_.find(process);
        return found == processes_.end() ? std::chrono::steady_clock::duration::max()
                                         : std::chrono::steady_clock::now() - found->second.heard;
    }
    std::string processOf(int32_t uid) const {
        const auto found = remote_.find(uid);
        return found == remote_.end() ? std::string() : found->second.process;
    }

  private:
    struct Remote {
        std::string process;
        std::vector<int32_t> friends;
    };
    struct Process {
        int32_t count = 0;
        std::chrono::steady_clock::time_point heard;
    };

    void beat();
    void received(const std::string& data);
    void publishAll(const std::string& to);
    void forget(const std::string& process);
    void recount();
    int32_t elsewhere() const;

    Broker& broker_;
    Presence& presence_;
    asio::steady_timer timer_;
    std::unordered_map<int32_t, Remote> remote_;  // players on other processes
    std::unordered_map<std::string, Process> processes_;
    std::unordered_map<int32_t, std::vector<int32_t>> friends_;  // of players here, as published
};

}  // namespace mivo::server
