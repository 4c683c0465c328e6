#pragma once
// ScriptedGameServer: a game server of the test's own, a LoopbackPeer on a
// thread of its own, that answers what `mivogame --autoplay`
// asks for a lobby and random matches: the profile, the friends, the count
// online, an opponent, results and card draws. What it puts into the
// answers is the test's choice: ordinary texts, texts at the connection's
// 1 MiB bound and a long friend list, or a bad length after every login.
// It never checks what the game sends beyond reading it in step.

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
        /// Answer every login with a negative length instead of anything else.
        bool breakEveryLogin = false;
    };

    explicit ScriptedGameServer(Script script);
    ~ScriptedGameServer();
    ScriptedGameServer(const ScriptedGameServer&) = delete;
    ScriptedGameServer& operator=(const ScriptedGameServer&) = delete;

    unsigned short port() const { return port_; }
    /// Connections accepted so far.
    int connections() const { return connections_.load(); }

  private:
    void run();
    void serve();

    Script script_;
    mivo::test::LoopbackPeer peer_;
    unsigned short port_ = 0;
    std::atomic<bool> stopping_{false};
    std::atomic<int> connections_{0};
    std::thread thread_;
};

}  // namespace e2e
