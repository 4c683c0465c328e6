/*
 * Ties a lobby under test to a scripted loopback server: the peer exists before the settings take
 * its port, accepts the lobby's connection before the scene runs, and goes only after the client
 * side is closed.
 */
#include "ShellFixture.h"

#include "engine/base/Director.h"
#include "engine/core/NotificationCenter.h"
#include "match/GameScene.h"
#include "net/QYBNSocketUitl.h"
#include "net/QYNetControl.h"
#include "net/ServerSettings.h"
#include "overlays/QYAlertUtil.h"
#include "shell/StartGameScene.h"

namespace shelltest {

void ShellFixture::SetUp() {
    MatchFixture::SetUp();
    QYBNSocketUitl::resetLoginBackoff();
    peer = std::make_unique<mivo::test::ScriptedPeer>();
    ServerSettings settings;
    settings.serverHost = "127.0.0.1";
    settings.serverPort = peer->port();
    ServerSettings::setup(settings);
}

void ShellFixture::TearDown() {
    QYNetControl::closeConnect();
    MatchFixture::TearDown();
    peer.reset();
}

StartGameScene* ShellFixture::startLobby() {
    StartGameScene* lobby = StartGameScene::create();
    EXPECT_NE(lobby, nullptr);
    // A failed accept is recorded as a test failure but does not stop here, so the lobby still
    // runs and is returned.
    EXPECT_TRUE(peer->accept());
    run(lobby);
    return lobby;
}

int ShellFixture::alertCount() const {
    engine::Scene* scene = engine::Director::getInstance().getRunningScene();
    int count = 0;
    // Looks at direct children only, so an alert nested deeper is not counted.
    for (engine::Node* child : scene->getChildren()) {
        const QYAlertUtil::Shown alert = QYAlertUtil::alertOf(child);
        if (alert && alert.cancel == nullptr) {
            ++count;
        }
    }
    return count;
}

void ShellFixture::post(const char* name) {
    engine::NotificationCenter::getInstance().postNotification(name);
}

}  // namespace shelltest
