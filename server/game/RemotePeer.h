#pragma once
// A player of another process as this process's handlers see it while they
// answer a request relayed from there: what they send goes back through the
// relay, and the connection is not this process's to end.

#include <string>

#include "server/game/Peer.h"
#include "server/game/RemotePlayers.h"

namespace mivo::server {

class RemotePeer : public Peer {
  public:
    RemotePeer(RemotePlayers& relay, int32_t uid) : relay_(relay) { bindUid(uid); }

    void send(std::string bytes) override { relay_.sendTo(uid(), bytes); }
    void close(std::string_view reason) override { (void)reason; }
    uint64_t connectionId() const override { return 0; }
    const std::string& remoteAddress() const override { return address_; }
    bool isClosed() const override { return false; }

  private:
    RemotePlayers& relay_;
    std::string address_ = "?";
};

}  // namespace mivo::server
