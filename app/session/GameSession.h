#pragma once
// GameSession: what `mivogame` adds around the game while it runs, as
// one Director frame stage:
//   - the exit status: each new lobby gets a callback for a failed retry of
//     its disconnect alert, which ends the program with status 1;
//   - the built-in player (--autoplay) and the screenshots (--screenshot-dir);
//   - the account options' lines (AccountLines);
//   - keyboard play (KeyboardNavigator) in a window;
//   - a stop request from a signal (SIGINT, SIGTERM) ends the frame loop;
//   - the figures of --stats: time from start until the lobby's first frame
//     is on screen (presented), the whole process's CPU (every thread)
//     per frame and in % of a core during a match, the process's CPU in
//     % of a core over an idle window in the lobby (from 2 s after its
//     first frame, 10 s or until the lobby is left), peak memory, and the
//     most the textures held in the lobby and in a match (the driver's
//     copies + the CPU pixel copies).
//
// Main thread only, except requestStop (async-signal-safe).

#include <chrono>
#include <cstdint>
#include <memory>
#include <string>

#include "app/session/AccountLines.h"
#include "app/session/AutoPlayer.h"
#include "app/session/GameOptions.h"
#include "app/session/ScreenshotWatcher.h"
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
        std::chrono::steady_clock::time_point startedAt;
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
    void sceneChanged(engine::Scene* scene);
    void measure(engine::Scene* scene);
    void presented();
    void openIdleWindow();
    void closeIdleWindow();
    void noteTextures();

    GameOptions options_;
    Backend backend_;
    std::unique_ptr<AutoPlayer> player_;
    std::unique_ptr<AccountLines> account_;
    std::unique_ptr<ScreenshotWatcher> screenshots_;
    std::unique_ptr<KeyboardNavigator> keyboard_;
    int stage_ = 0;
    int exitStatus_ = 0;
    const engine::Scene* scene_ = nullptr;
    const char* sceneKind_ = nullptr;  ///< "lobby", "match" or null

    // --stats
    double firstLobbyFrameMs_ = -1;
    std::int64_t lastCpuNs_ = -1;
    std::chrono::steady_clock::time_point lastFrameAt_;
    bool lastFrameInMatch_ = false;
    std::int64_t matchCpuNs_ = 0;
    double matchSeconds_ = 0;
    std::int64_t matchFrames_ = 0;
    std::int64_t maxFrameCpuNs_ = 0;
    enum class Idle { NotYet, Open, Closed };
    Idle idle_ = Idle::NotYet;
    std::int64_t idleCpuNs_ = 0;  // at the start, then the window's
    std::chrono::steady_clock::time_point idleFrom_;
    double idleSeconds_ = 0;
    struct TexturePeak {
        std::size_t backendBytes = 0;
        std::size_t pixelBytes = 0;
    };
    TexturePeak lobbyTextures_;
    TexturePeak matchTextures_;
};
