#pragma once
// Players of one process reached from another over the broker. Each process
// hears subjects of its own: bytes for one of its players' connections
// ("mivo.relay.out.NAME": "uid\n" then the bytes as they go on the wire,
// "announced uid\n" then bytes only a connection that announced the
// messages beyond the phone's takes, or "room uid other 0|1|2 PROCESS 1|0":
// the player is now out of, in, or (having come online there) still in a
// room on PROCESS whose other player is `other`, its fight over or not),
// fight rewards for its players
// ("mivo.relay.reward.NAME": "uid won exp nubi"), and requests of another
// process's players for invitations and rooms held here ("mivo.relay.in.NAME":
// "uid kind arg arg size size\n" and two byte fields). While a room lives
// here its process also hears "mivo.room.ID", where a rejoin of its player
// on another process asks ("uid PROCESS", answered "ok" once the answers are
// on their way through the relay). Where a player plays comes from the
// shared presence. Network thread only; a publish never waits.

#include <chrono>
#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>
#include <vector>

#include "server/net/Asio.h"

#include "server/cluster/Broker.h"
#include "server/game/RemotePlayers.h"

namespace mivo::server {

class GameService;
class Logger;
class SharedPresence;

class Relay : public RemotePlayers {
  public:
    /// `staged` runs a handler as a request's handling runs (see
    /// GameServer::runStaged).
    Relay(asio::io_context& io, Broker& broker, GameService& game, SharedPresence& presence,
          Logger& log, std::function<void(const std::function<void()>&)> staged);

    /// Subscribe and let the game relay through this.
    void start();

    bool sendTo(int32_t uid, const std::string& bytes) override;
    bool sendToAnnounced(int32_t uid, const std::string& bytes) override;
    bool forward(int32_t there, int32_t from, const Request& request) override;
    void roomHeld(int32_t uid, int32_t other, bool held, bool over) override;
    void roomStillHeld(int32_t uid, int32_t other, bool over) override;
    void roomLives(int32_t roomId, bool lives) override;
    void rejoinElsewhere(int32_t uid, int32_t roomId) override;
    void reward(int32_t uid, bool won, int32_t exp, int32_t nubi,
                const std::string& owner) override;

  private:
    /// A rejoin asked here by another process's player, waiting until the
    /// shared presence places that player where it asks from.
    struct Rejoin {
        int32_t uid = 0;
        int32_t roomId = 0;
        std::string process;
        std::string reply;
        std::chrono::steady_clock::time_point until;
    };

    void delivered(const std::string& data);
    void relayed(const std::string& data);
    /// `held`: 0 out, 1 in, 2 still in (see roomStillHeld).
    void roomNotice(int32_t uid, int32_t other, int held, const std::string& process, bool over);
    void publishNotice(int32_t uid, int32_t other, int held, bool over);
    void rejoinAsked(int32_t roomId, const Broker::Message& message);
    /// Answer the rejoins whose player the presence now places; drop those
    /// past their time.
    void settleRejoins();
    /// Every 100 ms: endSilentRooms().
    void watch();
    /// End the fights of players here whose room's process fell silent.
    void endSilentRooms();

    Broker& broker_;
    GameService& game_;
    SharedPresence& presence_;
    Logger& log_;
    std::function<void(const std::function<void()>&)> staged_;
    asio::steady_timer timer_;
    asio::steady_timer rejoinTimer_;
    std::unordered_map<int32_t, std::string> roomProcess_;     // players here in a room elsewhere
    std::unordered_map<int32_t, uint64_t> roomSubscriptions_;  // rooms here, by id
    std::vector<Rejoin> rejoins_;
};

}  // namespace mivo::server
