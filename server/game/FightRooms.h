#pragma once
// Friend fights from the first agreement to the last player leaving: rooms,
// counts, results and rewards, rematches, leaving, rejoining and room
// time-outs. Network thread only.

#include <chrono>
#include <cstdint>
#include <optional>
#include <random>
#include <set>
#include <string>
#include <unordered_map>

#include "server/game/FightRoom.h"
#include "server/wire/Messages.h"

namespace mivo::server {

class AccountClaims;
class Accounts;
class Logger;
class Presence;

/// Answers to "<#RECONNECT_PK#>".
enum class RejoinCode : int32_t {
    FightOver = 0,
    FriendGone = 1,
    GoesOn = 2,
};

class FightRooms {
  public:
    FightRooms(Accounts& accounts, Presence& presence, Logger& log, std::mt19937_64& random,
               std::chrono::milliseconds roomTimeout, std::chrono::milliseconds minClear)
        : accounts_(accounts),
          presence_(presence),
          log_(log),
          random_(random),
          roomTimeout_(roomTimeout),
          minClear_(minClear) {}

    /// Several processes: a room pays only accounts this one owns, which it
    /// keeps while a room holds their player.
    void setAccountClaims(AccountClaims* claims) { claims_ = claims; }
    /// `uid`'s account was claimed by `process`: while its room lives here,
    /// its reward goes there when the shared presence does not yet say so.
    void moved(int32_t uid, const std::string& process);

    bool isInRoom(int32_t uid) const { return roomOfUid_.count(uid) != 0; }
    /// The id of the uid's room; 0 when it is in none.
    int32_t roomIdOf(int32_t uid) const {
        const auto found = roomOfUid_.find(uid);
        return found != roomOfUid_.end() ? found->second : 0;
    }
    std::size_t roomCount() const { return rooms_.size(); }
    bool holds(int32_t roomId) const { return rooms_.count(roomId) != 0; }
    /// Room for `players` in rooms (see Accounts::reserve).
    void reserve(std::size_t players) {
        rooms_.reserve(players / 2);
        roomOfUid_.reserve(players);
    }

    /// A new room for two players who agreed; "<#FIGHT_BEGIN#>" to both.
    /// `inviteeLevel`: an invitee of another process, whose account is not
    /// here.
    bool open(int32_t inviter, int32_t invitee, SteadyTime now,
              std::optional<int32_t> inviteeLevel = std::nullopt);

    void ready(int32_t uid, SteadyTime now);
    void addPoint(int32_t uid, SteadyTime now);
    /// The player leaves a running fight ("<#QUIT_GAME#>").
    void quit(int32_t uid, SteadyTime now);
    /// `shown`: the asker's profile when its account is on another process.
    void askRematch(int32_t uid, int32_t opponentUid, SteadyTime now,
                    const std::optional<msg::Profile>& shown = std::nullopt);
    void agreeRematch(int32_t uid, int32_t opponentUid, SteadyTime now);
    /// The player leaves the result screen ("<#QUIT_TO_MENU#>").
    void quitToMenu(int32_t uid, int32_t opponentUid, SteadyTime now);
    RejoinCode rejoin(int32_t uid, int32_t roomId);
    void returnToGame(int32_t uid, int32_t roomId);

    /// The player is back in the lobby without having said so: a running
    /// fight counts as quit, a finished one as left.
    void leaveForLobby(int32_t uid, SteadyTime now);
    /// The player's connection ended. Its room waits for a rejoin or the
    /// room time-out.
    void disconnected(int32_t uid, SteadyTime now);
    /// A player of another process, in a room here, is online there and
    /// not in a fight: its process learns of the room again.
    void retell(int32_t uid);

    /// End rooms that saw no progress for the room time-out.
    void sweep(SteadyTime now);

    /// When the earliest clear held back by the clear pace falls due.
    std::optional<SteadyTime> nextCreditDue() const;
    /// Credit every held-back clear that is due by `now`.
    void creditDue(SteadyTime now);

  private:
    FightRoom* roomOf(int32_t uid);
    /// A player of another process: its process learns where its room is.
    void tellHeld(const FightRoom& room, int32_t uid, bool held);
    /// In a cluster, rejoins on other processes find the room by its id.
    void announce(int32_t roomId, bool lives);
    /// The finished room of `uid` and `opponentUid` while a rematch there can
    /// still be settled; null when not, with the asker told that the friend
    /// has gone or the stray `what` ("request", "agreement") logged.
    FightRoom* rematchRoom(int32_t uid, int32_t opponentUid, const char* what);
    FightRoom* startRoom(int32_t uidA, int32_t uidB, int32_t difficulty, SteadyTime now);
    void sendCounts(FightRoom& room, int32_t onlyUid);
    /// Count one clear of `player` at `at`; the fight ends at the last pair.
    void credit(FightRoom& room, RoomPlayer& player, SteadyTime at);
    void deliverStart(FightRoom& room, RoomPlayer& player);
    void finish(FightRoom& room, int32_t winner, const char* ending, bool pays, SteadyTime now);
    /// This process writes `uid`'s account: it owns it.
    bool paysHere(int32_t uid) const;
    /// `uid` left its room here for good: its account need not stay held.
    void released(int32_t uid);
    void leaveFinished(FightRoom& room, int32_t uid);
    void close(int32_t roomId);

    Accounts& accounts_;
    Presence& presence_;
    Logger& log_;
    std::mt19937_64& random_;
    std::chrono::milliseconds roomTimeout_;
    std::chrono::milliseconds minClear_;  // 0: every clear counts at once
    std::unordered_map<int32_t, FightRoom> rooms_;
    std::set<int32_t> pacedRooms_;  // rooms holding clears back
    std::unordered_map<int32_t, int32_t> roomOfUid_;
    AccountClaims* claims_ = nullptr;
    std::unordered_map<int32_t, std::string> movedTo_;  // players in a room here claimed away
};

}  // namespace mivo::server
