#include "app/session/GameSession.h"

#include <sys/resource.h>

#include <algorithm>
#include <atomic>
#include <cstdio>
#include <ctime>

#include "board/BoardModel.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/image/Texture.h"
#include "engine/platform/HeapTrim.h"
#include "match/GameOverLayer.h"
#include "match/GameScene.h"
#include "shell/StartGameScene.h"

namespace {

std::atomic<bool>& stopRequested() {
    static std::atomic<bool> requested{false};
    return requested;
}

constexpr double kIdleDelaySeconds = 2.0;
constexpr double kIdleWindowSeconds = 10.0;
constexpr const char* kIdleTimer = "stats-idle-window";
constexpr double kMiB = 1024.0 * 1024.0;
constexpr const char* kLobby = "lobby";
constexpr const char* kMatch = "match";

// Every thread of the process: the GL driver's, the network's, the sound's.
std::int64_t processCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

}  // namespace

GameSession::GameSession(const GameOptions& options, Backend backend)
    : options_(options), backend_(std::move(backend)) {
    if (options_.autoplay.on) {
        player_ = std::make_unique<AutoPlayer>(options_.autoplay, [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
    }
    if (options_.account.any()) {
        account_ = std::make_unique<AccountLines>(options_.account, [](const std::string& line) {
            std::printf("%s\n", line.c_str());
            std::fflush(stdout);
        });
    }
    if (!options_.screenshotDir.empty()) {
        screenshots_ =
            std::make_unique<ScreenshotWatcher>(options_.screenshotDir, backend_.capture);
    }
}

GameSession::~GameSession() {
    engine::Director& director = engine::Director::getInstance();
    if (stage_ != 0) {
        director.removeFrameStage(stage_);
    }
    director.getScheduler().unscheduleAll(this);
    if (options_.stats) {
        director.setPresentedListener(nullptr);
    }
}

void GameSession::requestStop() {
    stopRequested().store(true);
}

void GameSession::install() {
    stage_ = engine::Director::getInstance().addFrameStage([this](float dt) { frame(dt); });
    if (options_.stats) {
        engine::Director::getInstance().setPresentedListener([this] { presented(); });
    }
    // The built-in player and the screenshot watcher act on their own time,
    // not on an event or a timer the loop could wait for.
    if (player_ || screenshots_) {
        engine::Director::getInstance().setContinuousFrames(true);
    }
    if (backend_.keyboard) {
        keyboard_ = std::make_unique<KeyboardNavigator>();
    }
}

void GameSession::frame(float dt) {
    engine::Director& director = engine::Director::getInstance();
    if (stopRequested().load()) {
        director.end();
        return;
    }
    engine::Scene* scene = director.getRunningScene();
    if (scene != scene_) {
        if (options_.stats) {
            closeIdleWindow();  // the lobby is left
            noteTextures();
        }
        sceneChanged(scene);
    }
    if (options_.stats) {
        measure(scene);
    }
    if (player_) {
        player_->update(dt);
    }
    if (screenshots_) {
        screenshots_->update(dt);
    }
}

// The textures' share of memory, per scene kind: the most their pixels and
// the driver's copies held while the scene ran, and the heap at its end.
void GameSession::noteTextures() {
    const char* kind = sceneKind_;
    const engine::Texture::LiveFigures& live = engine::Texture::liveFigures();
    if (kind != nullptr) {
        const engine::HeapFigures heap = engine::heapFigures();
        engine::log(
            "stats: %s textures %zu, peak driver copies %.1f MiB, peak pixel copies %.1f "
            "MiB; heap in use %.1f MiB, free %.1f MiB",
            kind, live.count, static_cast<double>(live.peakBackendBytes) / kMiB,
            static_cast<double>(live.peakPixelBytes) / kMiB, static_cast<double>(heap.inUse) / kMiB,
            static_cast<double>(heap.free) / kMiB);
        TexturePeak& peak = kind == kLobby ? lobbyTextures_ : matchTextures_;
        peak.backendBytes = std::max(peak.backendBytes, live.peakBackendBytes);
        peak.pixelBytes = std::max(peak.pixelBytes, live.peakPixelBytes);
    }
    engine::Texture::resetLivePeaks();
}

void GameSession::sceneChanged(engine::Scene* scene) {
    scene_ = scene;
    // Told now: the old scene is gone by the next change.
    sceneKind_ = dynamic_cast<const StartGameScene*>(scene) != nullptr ? kLobby
                 : dynamic_cast<const GameScene*>(scene) != nullptr    ? kMatch
                                                                       : nullptr;
    auto* lobby = dynamic_cast<StartGameScene*>(scene);
    if (lobby == nullptr) {
        return;
    }
    lobby->setupReconnectFailedCallback([this] {
        engine::log("mivogame: the game server cannot be reached; the program ends");
        exitStatus_ = 1;
        engine::Director::getInstance().end();
    });
}

// The first frame presented while the lobby runs is the whole lobby on
// screen (its pictures are drawn in the frame that shows it).
void GameSession::presented() {
    if (firstLobbyFrameMs_ >= 0 || dynamic_cast<const StartGameScene*>(scene_) == nullptr) {
        return;
    }
    firstLobbyFrameMs_ = std::chrono::duration<double, std::milli>(
                             std::chrono::steady_clock::now() - backend_.startedAt)
                             .count();
    // The idle window: timers, so a loop that sleeps while nothing changes
    // wakes for its ends.
    engine::Director::getInstance().getScheduler().scheduleOnce(
        this, kIdleTimer, [this](float) { openIdleWindow(); },
        static_cast<float>(kIdleDelaySeconds));
}

void GameSession::openIdleWindow() {
    if (dynamic_cast<const StartGameScene*>(scene_) == nullptr) {
        return;  // the lobby was left first
    }
    idle_ = Idle::Open;
    idleCpuNs_ = processCpuNs();
    idleFrom_ = std::chrono::steady_clock::now();
    engine::Director::getInstance().getScheduler().scheduleOnce(
        this, kIdleTimer, [this](float) { closeIdleWindow(); },
        static_cast<float>(kIdleWindowSeconds));
}

void GameSession::closeIdleWindow() {
    if (idle_ != Idle::Open) {
        return;
    }
    idle_ = Idle::Closed;
    idleCpuNs_ = processCpuNs() - idleCpuNs_;
    idleSeconds_ =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - idleFrom_).count();
    engine::Director::getInstance().getScheduler().unschedule(this, kIdleTimer);
}

// The process's CPU between two frame stages is one whole frame on every
// thread: input, timers, actions, drawing, presenting, the driver's and the
// network's work. Only frames of a running match (started, not over) count.
void GameSession::measure(engine::Scene* scene) {
    std::int64_t now = processCpuNs();
    auto at = std::chrono::steady_clock::now();
    if (lastCpuNs_ >= 0 && lastFrameInMatch_) {
        std::int64_t spent = now - lastCpuNs_;
        matchCpuNs_ += spent;
        matchSeconds_ += std::chrono::duration<double>(at - lastFrameAt_).count();
        ++matchFrames_;
        if (spent > maxFrameCpuNs_) {
            maxFrameCpuNs_ = spent;
        }
    }
    lastCpuNs_ = now;
    lastFrameAt_ = at;
    auto* game = dynamic_cast<GameScene*>(scene);
    lastFrameInMatch_ =
        game != nullptr && game->getBoard().isGameStarted() && !game->getBoard().isGameOver();
}

void GameSession::printStats() {
    noteTextures();  // the scene running at the end
    rusage usage{};
    getrusage(RUSAGE_SELF, &usage);
    double perFrameMs = matchFrames_ > 0 ? static_cast<double>(matchCpuNs_) / 1e6 /
                                               static_cast<double>(matchFrames_)
                                         : 0.0;
    double matchPercent =
        matchSeconds_ > 0 ? 100.0 * static_cast<double>(matchCpuNs_) / 1e9 / matchSeconds_ : 0.0;
    double idlePercent = idle_ == Idle::Closed && idleSeconds_ > 0
                             ? 100.0 * static_cast<double>(idleCpuNs_) / 1e9 / idleSeconds_
                             : -1.0;
    std::fprintf(stderr,
                 "stats: first-lobby-frame-ms=%.1f match-frames=%lld "
                 "process-cpu-per-frame-ms=%.3f max-frame-cpu-ms=%.3f match-cpu-percent=%.1f "
                 "idle-cpu-percent=%.2f idle-window-s=%.1f peak-rss-mib=%.1f "
                 "lobby-texture-mib=%.1f+%.1f match-texture-mib=%.1f+%.1f\n",
                 firstLobbyFrameMs_, static_cast<long long>(matchFrames_), perFrameMs,
                 static_cast<double>(maxFrameCpuNs_) / 1e6, matchPercent, idlePercent, idleSeconds_,
                 static_cast<double>(usage.ru_maxrss) / 1024.0,
                 static_cast<double>(lobbyTextures_.backendBytes) / kMiB,
                 static_cast<double>(lobbyTextures_.pixelBytes) / kMiB,
                 static_cast<double>(matchTextures_.backendBytes) / kMiB,
                 static_cast<double>(matchTextures_.pixelBytes) / kMiB);
}
