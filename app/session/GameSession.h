#pragma once
// GameSession: what the program adds around the game while it runs, as
// one Director frame stage (and a stopped stage while the loop is held):
//   - the exit status: each new lobby gets a callback for a failed retry of
//     its disconnect alert, which ends the program with status 1;
//   - the built-in player (--autoplay) and the screenshots (--screenshot-dir);
//   - the account options' lines (AccountLines);
//   - keyboard play (KeyboardNavigator) in a window;
//   - the window's title, with the logged-in player's name and uid;
//   - a stop request from a signal (SIGINT, SIGTERM) ends the frame loop,
//     also while it is stopped;
//   - the figures of --stats (SessionStats).
//
// Main thread only, except requestStop (async-signal-safe).

#include <chrono>
#include <functional>
#include <memory>
#include <string>

#include "app/session/AccountLines.h"
#include "app/session/AutoPlayer.h"
#include "app/session/GameOptions.h"
#include "app/session/ScreenshotWatcher.h"
#include "app/session/SessionStats.h"
#include "app/session/WindowTitle.h"
#include "shell/KeyboardNavigator.h"

namespace engine {
class Scene;
}

class GameSession {
  public:
    /// What the program's backend adds to the options.
    struct Backend {
        ScreenshotWatcher::Capture capture;  ///< saves the next drawn frame; empty: none
        bool keyboard = false;               ///< keyboard play (a window on screen)
        WindowTitle::Setter setTitle;        ///< the window's title; empty: none
        std::chrono::steady_clock::time_point startedAt;
        /// --add-friend was answered (the page drops its argument then).
        std::function<void()> friendAddAnswered;
    };

    GameSession(const GameOptions& options, Backend backend);
    ~GameSession();
    GameSession(const GameSession&) = delete;
    GameSession& operator=(const GameSession&) = delete;

    /// Adds the frame stage (before the first frame).
    void install();
    /// The program's exit status so far (0, or 1 after an unreachable server).
    int exitStatus() const {
        if (exitStatus_ != 0) {
            return exitStatus_;
        }
        if (account_ && account_->exitStatus() != 0) {
            return account_->exitStatus();
        }
        return player_ ? player_->exitStatus() : 0;
    }
    /// Prints the --stats figures to standard error.
    void printStats();

    /// Any thread, async-signal-safe: the frame loop ends at the next frame.
    static void requestStop();

  private:
    void frame(float dt);
    void whileStopped();
    void sceneChanged(engine::Scene* scene);

    GameOptions options_;
    Backend backend_;
    std::unique_ptr<AutoPlayer> player_;
    std::unique_ptr<AccountLines> account_;
    std::unique_ptr<ScreenshotWatcher> screenshots_;
    std::unique_ptr<KeyboardNavigator> keyboard_;
    std::unique_ptr<WindowTitle> title_;
    std::unique_ptr<SessionStats> stats_;
    int stage_ = 0;
    int stoppedStage_ = 0;
    int exitStatus_ = 0;
    const engine::Scene* scene_ = nullptr;
};
