#pragma once
// ScriptedGameServer: a game server of the test's own, a LoopbackPeer on a
// thread of its own, that answers what `mivogame --autoplay`
// asks for a lobby and random matches: the profile, the friends, the count
// online, an opponent, results and card draws. What it puts into the
// answers is the test's choice: ordinary texts, texts at the connection's
// 1 MiB bound and a long friend list, or a bad length after every login.
// It never checks what the game sends beyond reading it in step, except that
// it counts the game's refusals of invitations.

#include <atomic>
#include <cstddef>
#include <string>
#include <thread>

#include "tests/support/LoopbackPeer.h"

namespace e2e {

class ScriptedGameServer {
  public:
    struct Script {
        /// Every name and picture address sent (profile, friends, opponent,
        /// inviter); empty: ordinary ones.
        std::string text;
        /// Friends in the answer to "<#U_FRIENDS#>".
        int friends = 3;
        /// Also push one "<#FIGHT_APPLY#>" after the profile.
        bool invite = false;
        /// Hold the friend list back until the first opponent has been sent:
        /// the lobby waits for an opponent on the game's clock, and a long
        /// list read before the opponent on a slow machine lets that wait
        /// run out (nothing else the game asks for here is waited for).
        bool friendsAfterOpponent = false;
        /// Answer every login with a negative length instead of anything else.
        bool breakEveryLogin = false;
        /// After the profile, "<#FIGHT_APPLY#>" at this many a second (in
        /// batches every 10 ms) for `stormSeconds`, from inviters 1000, 1001 … (each once)
        int invitesPerSecond = 0;
        double stormSeconds = 0;
    };

    explicit ScriptedGameServer(Script script);
    ~ScriptedGameServer();
    ScriptedGameServer(const ScriptedGameServer&) = delete;
    ScriptedGameServer& operator=(const ScriptedGameServer&) = delete;

    unsigned short port() const { return port_; }
    /// Connections accepted so far.
    int connections() const { return connections_.load(); }
    /// Invitations sent so far, and whether the storm is over.
    int invitationsSent() const { return invitationsSent_.load(); }
    bool stormOver() const { return stormOver_.load(); }
    /// "<#FIGHT_UN_AGREE#>" read from the game so far.
    int refusalsRead() const { return refusalsRead_.load(); }

  private:
    void run();
    void serve();

    Script script_;
    mivo::test::LoopbackPeer peer_;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::atomic<int> invitationsSent_{0};
    std::atomic<bool> stormOver_{false};
    std::atomic<int> refusalsRead_{0};
    std::thread thread_;
};

}  // namespace e2e
