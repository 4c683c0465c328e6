#pragma once
// Changes of an account made on one process that another process must act
// on, over the broker. Per process NAME, `mivo.accounts.news.NAME` carries news
// for a player there: "link MAKER CODE" (the maker's link code was used:
// the connection that asked for it is told) and "friend UID OTHER 1|0 NAME"
// (OTHER added or removed UID as a friend). Every process hears
// `mivo.accounts.keys`: "FROM UID KEPT", the account's keys but KEPT were
// dropped on process FROM, and a connection that proved another one loses
// it wherever it is (one owner holds an account's logins, but a proof may be
// made on any process before its login). Where a player plays comes from
// the shared presence. While the broker is away the news is lost: the
// database holds every change, and the others see it at their next read.
// Network thread only; a publish never waits.

#include <cstdint>
#include <functional>
#include <string>

#include "server/game/AccountChanges.h"

namespace mivo::server {

class Broker;
class GameService;
class Logger;
class SharedPresence;

class AccountNews : public AccountChanges {
  public:
    /// `staged` runs a handler as a request's handling runs (see
    /// GameServer::runStaged).
    AccountNews(Broker& broker, GameService& game, SharedPresence& presence, Logger& log,
                std::function<void(const std::function<void()>&)> staged);

    /// Subscribe and let the game tell the others through this.
    void start();

    void linkUsed(int32_t maker, const std::string& code) override;
    void friendshipChanged(int32_t uid, int32_t other, const std::string& otherName,
                           bool added) override;
    void keysDropped(int32_t uid, const std::string& kept) override;

  private:
    void received(const std::string& data);
    void keysNews(const std::string& data);
    /// Publish `data` for `uid`'s process; false when no process holds it.
    bool toOwner(int32_t uid, const std::string& data);

    Broker& broker_;
    GameService& game_;
    SharedPresence& presence_;
    Logger& log_;
    std::function<void(const std::function<void()>&)> staged_;
};

}  // namespace mivo::server
