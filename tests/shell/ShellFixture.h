#pragma once
// ShellFixture: the match tests' fixture plus a scripted game server on a
// free loopback port that the lobby connects to, and helpers to find the
// lobby's alerts.

#include <chrono>
#include <memory>
#include <thread>

#include "tests/match/MatchFixture.h"
#include "tests/support/ScriptedPeer.h"

class StartGameScene;

namespace shelltest {

class ShellFixture : public matchtest::MatchFixture {
  protected:
    void SetUp() override;
    void TearDown() override;

    /// A new running lobby connected to the peer (its login read).
    StartGameScene* startLobby();
    /// One-button alerts (QYAlertUtil::alertOf, no cancel) on the running scene.
    int alertCount() const;
    void post(const char* name);
    /// Frames (with short real pauses for the receive thread) until `done`.
    template <typename Done>
    bool frameUntil(Done done) {
        for (int i = 0; i < 300 && !done(); ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
            frame();
        }
        return done();
    }

    std::unique_ptr<mivo::test::ScriptedPeer> peer;
};

}  // namespace shelltest
