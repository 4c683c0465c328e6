#include "app/session/SessionStats.h"

#include <sys/resource.h>

#include <algorithm>
#include <cstdio>
#include <ctime>

#include "board/BoardModel.h"
#include "engine/base/Director.h"
#include "engine/core/Log.h"
#include "engine/image/Texture.h"
#include "engine/platform/HeapTrim.h"
#include "match/GamePKScene.h"
#include "match/GameScene.h"
#include "shell/StartGameScene.h"

namespace {

constexpr double kIdleDelaySeconds = 2.0;
constexpr double kIdleWindowSeconds = 10.0;
constexpr const char* kIdleTimer = "stats-idle-window";
constexpr double kMiB = 1024.0 * 1024.0;

// Every thread of the process: the GL driver's, the network's, the sound's.
std::int64_t processCpuNs() {
    timespec t{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &t);
    return static_cast<std::int64_t>(t.tv_sec) * 1000000000 + t.tv_nsec;
}

bool isLobby(const engine::Scene* scene) {
    return dynamic_cast<const StartGameScene*>(scene) != nullptr;
}

}  // namespace

SessionStats::SessionStats(std::chrono::steady_clock::time_point startedAt)
    : startedAt_(startedAt) {}

SessionStats::~SessionStats() {
    engine::Director::getInstance().getScheduler().unscheduleAll(this);
}

const BoardModel* SessionStats::matchBoard(engine::Scene* scene) {
    if (auto* game = dynamic_cast<GameScene*>(scene)) {
        return &game->getBoard();
    }
    if (auto* fight = dynamic_cast<GamePKScene*>(scene)) {
        return &fight->getBoard();
    }
    return nullptr;
}

void SessionStats::sceneChanged(engine::Scene* scene) {
    closeIdleWindow();  // the lobby is left
    noteTextures();
    // Told now: the old scene is gone by the next change.
    kind_ = isLobby(scene) ? Kind::Lobby : matchBoard(scene) ? Kind::Match : Kind::Other;
}

// The textures' share of memory, per scene kind: the most their pixels and
// the driver's copies held while the scene ran, and the heap at its end.
void SessionStats::noteTextures() {
    const engine::Texture::LiveFigures& live = engine::Texture::liveFigures();
    if (kind_ != Kind::Other) {
        const engine::HeapFigures heap = engine::heapFigures();
        engine::log(
            "stats: %s textures %zu, peak driver copies %.1f MiB, peak pixel copies %.1f "
            "MiB; heap in use %.1f MiB, free %.1f MiB",
            kind_ == Kind::Lobby ? "lobby" : "match", live.count,
            static_cast<double>(live.peakBackendBytes) / kMiB,
            static_cast<double>(live.peakPixelBytes) / kMiB, static_cast<double>(heap.inUse) / kMiB,
            static_cast<double>(heap.free) / kMiB);
        TexturePeak& peak = kind_ == Kind::Lobby ? lobbyTextures_ : matchTextures_;
        peak.backendBytes = std::max(peak.backendBytes, live.peakBackendBytes);
        peak.pixelBytes = std::max(peak.pixelBytes, live.peakPixelBytes);
    }
    engine::Texture::resetLivePeaks();
}

// The first frame presented while the lobby runs is the whole lobby on
// screen (its pictures are drawn in the frame that shows it).
void SessionStats::presented() {
    if (firstLobbyFrameMs_ >= 0 || kind_ != Kind::Lobby) {
        return;
    }
    firstLobbyFrameMs_ =
        std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - startedAt_)
            .count();
    // The idle window: timers, so a loop that sleeps while nothing changes
    // wakes for its ends.
    engine::Director::getInstance().getScheduler().scheduleOnce(
        this, kIdleTimer, [this](float) { openIdleWindow(); },
        static_cast<float>(kIdleDelaySeconds));
}

void SessionStats::openIdleWindow() {
    if (kind_ != Kind::Lobby) {
        return;  // the lobby was left first
    }
    idle_ = Idle::Open;
    idleCpuNs_ = processCpuNs();
    idleFrom_ = std::chrono::steady_clock::now();
    engine::Director::getInstance().getScheduler().scheduleOnce(
        this, kIdleTimer, [this](float) { closeIdleWindow(); },
        static_cast<float>(kIdleWindowSeconds));
}

void SessionStats::closeIdleWindow() {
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
void SessionStats::frame(engine::Scene* scene) {
    std::int64_t now = processCpuNs();
    auto at = std::chrono::steady_clock::now();
    if (lastCpuNs_ >= 0 && lastFrameInMatch_) {
        std::int64_t spent = now - lastCpuNs_;
        matchCpuNs_ += spent;
        matchSeconds_ += std::chrono::duration<double>(at - lastFrameAt_).count();
        ++matchFrames_;
        maxFrameCpuNs_ = std::max(maxFrameCpuNs_, spent);
    }
    lastCpuNs_ = now;
    lastFrameAt_ = at;
    const BoardModel* board = matchBoard(scene);
    lastFrameInMatch_ = board != nullptr && board->isGameStarted() && !board->isGameOver();
}

void SessionStats::print() {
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
