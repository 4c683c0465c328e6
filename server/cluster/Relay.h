#pragma once
// Players of one process reached from another over the broker. Each process
// hears two subjects of its own: bytes for one of its players' connections
// ("mivo.relay.out.NAME": "uid\n" then the bytes as they go on the wire, or
// "room uid other 1|0": the player is now in, or out of, a room whose other
// player is `other`), fight rewards for its players ("mivo.relay.reward.NAME":
// "uid won exp nubi"),
// and requests of another process's players for invitations held here
// ("mivo.relay.in.NAME": "uid kind arg arg size size\n" and two byte
// fields). Where a player plays comes
// from the shared presence. Network thread only; a publish never waits.

#include <cstdint>
#include <functional>
#include <string>
#include <unordered_map>

#include "server/net/Asio.h"

#include "server/game/RemotePlayers.h"

namespace mivo::server {

class Broker;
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
    bool forward(int32_t there, int32_t from, const Request& request) override;
    void roomHeld(int32_t uid, int32_t other, bool held) override;
    void reward(int32_t uid, bool won, int32_t exp, int32_t nubi) override;

  private:
    void delivered(const std::string& data);
    void relayed(const std::string& data);
    void roomNotice(int32_t uid, int32_t other, bool held);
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
    std::unordered_map<int32_t, std::string> roomProcess_;  // players here in a room elsewhere
};

}  // namespace mivo::server
