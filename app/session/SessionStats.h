#pragma once
// SessionStats: the figures of --stats, printed on one line to standard
// error at the end: time from start until the lobby's first frame is on
// screen (presented), the whole process's CPU (every thread) per frame and
// in % of a core while a match runs (a random match or a friend fight,
// started and not over), the process's CPU in % of a core over an idle
// window in the lobby (from 2 s after its first frame, 10 s or until the
// lobby is left), peak memory, and the most the textures held in the lobby
// and in a match (the driver's copies + the CPU pixel copies); a log line
// per screen left says the same with the heap.
//
// The session tells it of each frame, scene change and presented frame.
// Main thread only.

#include <chrono>
#include <cstddef>
#include <cstdint>

namespace engine {
class Scene;
}
class BoardModel;

class SessionStats {
  public:
    explicit SessionStats(std::chrono::steady_clock::time_point startedAt);
    ~SessionStats();
    SessionStats(const SessionStats&) = delete;
    SessionStats& operator=(const SessionStats&) = delete;

    /// A new scene runs (before its first measured frame).
    void sceneChanged(engine::Scene* scene);
    /// One frame stage with `scene` running.
    void frame(engine::Scene* scene);
    /// A drawn frame was presented.
    void presented();
    /// Prints the line to standard error.
    void print();

    /// The board of a match being played on `scene` (either match scene),
    /// or null.
    static const BoardModel* matchBoard(engine::Scene* scene);

  private:
    enum class Kind { Other, Lobby, Match };
    enum class Idle { NotYet, Open, Closed };
    struct TexturePeak {
        std::size_t backendBytes = 0;
        std::size_t pixelBytes = 0;
    };

    void openIdleWindow();
    void closeIdleWindow();
    void noteTextures();

    std::chrono::steady_clock::time_point startedAt_;
    Kind kind_ = Kind::Other;  // of the scene running

    double firstLobbyFrameMs_ = -1;
    std::int64_t lastCpuNs_ = -1;
    std::chrono::steady_clock::time_point lastFrameAt_;
    bool lastFrameInMatch_ = false;
    std::int64_t matchCpuNs_ = 0;
    double matchSeconds_ = 0;
    std::int64_t matchFrames_ = 0;
    std::int64_t maxFrameCpuNs_ = 0;
    Idle idle_ = Idle::NotYet;
    std::int64_t idleCpuNs_ = 0;  // at the start, then the window's
    std::chrono::steady_clock::time_point idleFrom_;
    double idleSeconds_ = 0;
    TexturePeak lobbyTextures_;
    TexturePeak matchTextures_;
};
