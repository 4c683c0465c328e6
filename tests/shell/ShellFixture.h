#pragma once
// ShellFixture: the match tests' fixture plus a scripted game server on a
// free loopback port that the lobby connects to, and helpers to find the
// lobby's alerts.

#include <memory>

#include "MatchFixture.h"
#include "ScriptedPeer.h"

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

    std::unique_ptr<nettest::ScriptedPeer> peer;
};

}  // namespace shelltest
