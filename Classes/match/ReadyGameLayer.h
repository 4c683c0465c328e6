#pragma once
// ReadyGameLayer: the ready-go overlay played over a match before play
// starts. It fills a bar to 80 %, optionally waits there until a condition
// holds (the friend fight: both players ready), completes the bar, flashes
// the "ready" and "go" signs, hides itself and calls the scene back. A tip
// picture chosen at random is shown meanwhile. When the bar is full the
// bar, its caption, the panel and the tip leave (the panel and the tip fade
// out while the first sign fades in), so the signs stand on their own over
// the board; the next run shows them again. Each match scene creates one
// and reuses it for every start and restart.
//
// The wait. A condition is polled on a short-lived background thread, which
// shares only a small state object with the overlay (shared ownership): the
// token of the current showing (0 while hidden or after destruction) and a
// condition variable. The thread never touches the overlay. Between two
// checks it waits on the condition variable for kPollIntervalMs, so it never
// spins a core; hiding or destroying the overlay wakes it at once and it
// ends. When the condition holds, it posts a task to the main thread; the
// task finds the overlay through the same state object (the destructor, also
// on the main thread, clears that link first) and does nothing when the
// overlay is gone or was hidden since.
//
// Where the platform offers timers instead of threads (the browser), the
// same checks run on a timer at the same interval on the main thread.
//
// Threads: every member is main-thread only; the condition passed to
// startAniamtion is called on the polling thread only, never after it
// returned true, and must be safe there (a cheap read).

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>

#include "overlays/QYBaseLayer.h"

namespace engine {
class Node;
class PlatformEvents;
class ProgressTimer;
class Sprite;
}  // namespace engine

class ReadyGameLayer : public QYBaseLayer {
  public:
    using Callback = std::function<void()>;
    using Condition = std::function<bool()>;

    /// Milliseconds the polling thread waits between two checks.
    static constexpr int kPollIntervalMs = 5;

    static ReadyGameLayer* create();

    /// Shows the bar parts and runs the bar to 80 % in 0.8 s; then, without a
    /// condition, completes at once, otherwise polls `condition` first. `done`
    /// runs after the signs, once the overlay is hidden. Does not stop what
    /// already runs on the bar. The caller shows the overlay first.
    void startAniamtion(const Condition& condition, const Callback& done);
    /// As above, but stops what runs on the bar first, and calls
    /// `progressDone` at 80 % before the wait.
    void startAniamtion(const Callback& progressDone, const Condition& condition,
                        const Callback& done);
    /// Completes the bar (0.5 s), plays the ready and go signs (2.0 s),
    /// hides the overlay, then calls `done` when set.
    void endProgressAndStartReadyGoAnimation(const Callback& done);
    /// A bare bar run: `start`, the bar to 80 % in 0.8 s, `end`.
    void startProgressAnimation(const Callback& start, const Callback& end);

    // --- for tests and the scenes ---
    engine::ProgressTimer* getProgressBar() const { return progress_; }
    engine::Sprite* getSign() const { return sign_; }
    engine::Sprite* getTip() const { return tip_; }
    engine::Node* getProgressBackground() const { return progressBackground_; }
    engine::Node* getProgressCaption() const { return progressCaption_; }
    engine::Node* getPanel() const { return panel_; }
    /// The shown flag the polling thread reads.
    bool isShownForPolling() const;
    /// Polling threads that have not ended yet (any thread; a snapshot).
    static int runningPollThreads();

  protected:
    ReadyGameLayer();
    ~ReadyGameLayer() override;
    bool baseInit();
    bool initUI();

    void layerWillAppear() override;
    void layerDidDisappear() override;

  private:
    /// What the overlay and its polling threads share.
    struct PollState {
        /// Non-zero while shown: a new value for every showing.
        std::atomic<std::uint64_t> shownToken{0};
        std::mutex mutex;
        std::condition_variable wake;
        /// Main thread only: the overlay, cleared by its destructor.
        ReadyGameLayer* owner = nullptr;
    };

    /// The call at 80 %: complete at once, or start the poll.
    void reachedEightyPercent(const Condition& condition);
    void showBarParts(bool shown);
    /// The panel and the tip back at full opacity (before a run), or fading
    /// out and then hidden (the bar is full).
    void showPanel();
    void fadeOutPanel();
    void setShownToken(std::uint64_t token);
    /// Body of the polling thread.
    static void waitThread(const std::shared_ptr<PollState>& state, std::uint64_t token,
                           const Condition& condition);
    /// Where the platform has timers instead of threads (the browser): the
    /// same checks on a timer at the same interval, on the main thread.
    static void pollOnTimer(engine::PlatformEvents& events, const std::shared_ptr<PollState>& state,
                            std::uint64_t token, const Condition& condition);
    /// The condition held during showing `token`: completes the bar on the
    /// next frame unless the overlay is gone or hidden by then.
    static void finishPoll(const std::shared_ptr<PollState>& state, std::uint64_t token);

    engine::Node* root_ = nullptr;
    engine::Node* progressBackground_ = nullptr;
    engine::ProgressTimer* progress_ = nullptr;
    engine::Node* progressCaption_ = nullptr;
    engine::Node* panel_ = nullptr;
    engine::Sprite* sign_ = nullptr;
    engine::Sprite* tip_ = nullptr;
    Callback pendingCallback_;
    std::shared_ptr<PollState> pollState_;
    std::uint64_t nextToken_ = 1;
};
