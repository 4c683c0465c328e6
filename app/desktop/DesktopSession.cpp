/*
 * Runs the desktop extras as one stage of the Director's frame loop. Each frame first looks for a
 * stop request, then notes a change of scene, measures CPU time if wanted, and lets the built-in
 * player and then the screenshot watcher act. A stop request or an unreachable server ends the
 * Director, and the second also sets the exit status. The stage holds a pointer to the session, so
 * the session must stay in place until its destructor removes the stage.
 */
#include "app/desktop/DesktopSession.h"

#include <sys/resource.h>

#include <atomic>
#include <cstdio>
#include <ctime>

#include "board/BoardModel.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "match/GameOverLayer.h"
#include "match/GameScene.h"
#include "shell/StartGameScene.h"

namespace {

// One flag for the whole process, atomic because it may be set from outside the frame loop.
// Nothing here clears it again.
std::atomic<bool>& stopRequested() {
    static std::atomic<bool> requested{false};
    return requested;
}

// Counts only the calling thread's CPU time, so sleeping between frames adds nothing. Only
// differences between readings on the same thread have a meaning.
std::int64_t threadCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

DesktopSession::DesktopSession(Settings settings) : settings_(std::move(settings)) {
    // 0 creates a player without a match limit; a negative number creates none.
    if (settings_.autoplayMatches >= 0) {
        player_ =
            std::make_unique<AutoPlayer>(settings_.autoplayMatches, [](const std::string& line) {
                std::printf("%s\n", line.c_str());
                // Output to a pipe is buffered in blocks, so without the flush a reader would get
                // the events late.
                std::fflush(stdout);
            });
    }
    if (!settings_.screenshotDir.empty()) {
        screenshots_ =
            std::make_unique<ScreenshotWatcher>(settings_.screenshotDir, settings_.capture);
    }
}

DesktopSession::~DesktopSession() {
    // 0 means install never ran.
    if (stage_ != 0) {
        engine::Director::getInstance().removeFrameStage(stage_);
    }
}

void DesktopSession::requestStop() {
    stopRequested().store(true);
}

void DesktopSession::install() {
    stage_ = engine::Director::getInstance().addFrameStage([this](float dt) { frame(dt); });
    // The built-in player and the screenshot watcher act on their own time,
    // not on an event or a timer the loop could wait for.
    if (player_ || screenshots_) {
        engine::Director::getInstance().setContinuousFrames(true);
    }
}

void DesktopSession::frame(float dt) {
    engine::Director& director = engine::Director::getInstance();
    // Returns at once, so neither player nor watcher acts in a frame that ends the program.
    if (stopRequested().load()) {
        director.end();
        return;
    }
    engine::Scene* scene = director.getRunningScene();
    if (scene != scene_) {
        sceneChanged(scene);
    }
    if (settings_.stats) {
        measure(scene);
    }
    if (player_) {
        player_->update(dt);
    }
    if (screenshots_) {
        screenshots_->update(dt);
    }
}

void DesktopSession::sceneChanged(engine::Scene* scene) {
    scene_ = scene;
    auto* lobby = dynamic_cast<StartGameScene*>(scene);
    if (lobby == nullptr) {
        return;
    }
    // Set again for each lobby that appears, because the callback belongs to that scene object.
    lobby->setupReconnectFailedCallback([this] {
        engine::log("mivogame: the game server cannot be reached; the program ends");
        exitStatus_ = 1;
        engine::Director::getInstance().end();
    });
    // Negative means not yet taken, so later lobbies leave the first time alone.
    if (firstLobbyFrameMs_ < 0) {
        firstLobbyFrameMs_ = std::chrono::duration<double, std::milli>(
                                 std::chrono::steady_clock::now() - settings_.startedAt)
                                 .count();
    }
}

// The main thread's CPU between two frame stages is one whole frame: input,
// timers, actions, drawing and presenting. Only frames of a running match
// (started, not over) are counted.
void DesktopSession::measure(engine::Scene* scene) {
    std::int64_t now = threadCpuNs();
    // The time since the last reading belongs to the previous frame, so the flag is tested before
    // it is updated below. With readings of 10, 14 and 30 ms during a match, the frames cost 4 and
    // 16 ms: mean 10, maximum 16.
    if (lastCpuNs_ >= 0 && lastFrameInMatch_) {
        std::int64_t spent = now - lastCpuNs_;
        matchCpuNs_ += spent;
        ++matchFrames_;
        if (spent > maxFrameCpuNs_) {
            maxFrameCpuNs_ = spent;
        }
    }
    lastCpuNs_ = now;
    auto* game = dynamic_cast<GameScene*>(scene);
    lastFrameInMatch_ =
        game != nullptr && game->getBoard().isGameStarted() && !game->getBoard().isGameOver();
}

void DesktopSession::printStats() const {
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double perFrameMs = matchFrames_ > 0 ? static_cast<double>(matchCpuNs_) / 1e6 /
                                               static_cast<double>(matchFrames_)
                                         : 0.0;
    // Goes to stderr, apart from the player's event lines on stdout. Linux gives ru_maxrss in KiB,
    // so 204800 prints as 200.0 MiB.
    std::fprintf(stderr,
                 "stats: first-lobby-frame-ms=%.1f match-frames=%lld "
                 "main-thread-cpu-per-frame-ms=%.3f max-frame-cpu-ms=%.3f peak-rss-mib=%.1f\n",
                 firstLobbyFrameMs_, static_cast<long long>(matchFrames_), perFrameMs,
                 static_cast<double>(maxFrameCpuNs_) / 1e6,
                 static_cast<double>(usage.ru_maxrss) / 1024.0);
}
