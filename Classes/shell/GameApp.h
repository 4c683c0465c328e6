#pragma once
// GameApp: the game's application object. The platform creates one and
// calls it before the rendering surface exists (context attributes), once
// launching has finished (window, frame rate, the 720 × 1280 design
// resolution, the lobby as first scene), and when the program goes to the
// background and comes back (the frame loop stops and restarts, the scenes
// hear "RAV_AppDidEnterBackground" / "RAV_AppWillEnterForeground", sound
// pauses and resumes). Coming back after a new login rebuilds a running
// lobby.
//
// The game server's address is a setting of the program (docs/settings.md);
// the program hands it to ServerSettings::setup before launching,
// and the lobby and the match read it from there whenever they connect.
// Launching also tells the match scene how to build the lobby it returns to,
// and starts the toasts that tell what a share did (ShareToasts).
// A program that starts again in the middle of a friend fight (a reloaded
// page) names the fight before launching (rejoinFightAtLaunch): its first
// scene is then that fight, rejoined, instead of the lobby.
//
// Main thread only.

#include <memory>
#include <optional>

#include "engine/platform/Application.h"
#include "match/FightRejoin.h"

class ShareToasts;

class GameApp : public engine::Application {
  public:
    static constexpr float kDesignWidth = 720;
    static constexpr float kDesignHeight = 1280;

    GameApp();
    ~GameApp() override;

    bool applicationDidFinishLaunching() override;
    void applicationDidEnterBackground() override;
    void applicationWillEnterForeground() override;
    engine::GLContextAttrs initGLContextAttrs() override;

    /// Before launching: the first scene rejoins `note`'s fight.
    void rejoinFightAtLaunch(FightRejoin note) { rejoin_ = std::move(note); }

  private:
    std::optional<FightRejoin> rejoin_;
    std::unique_ptr<ShareToasts> shareToasts_;
};
