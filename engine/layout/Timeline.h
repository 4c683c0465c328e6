#pragma once
// Timeline: plays the named animations of a layout file on a tree loaded
// from the same file. It is an action: run it on the tree's root
// (root->runAction(timeline)) and it follows the root's life — it advances
// on the Director's frames while the root is in the running scene and ends
// when the root is destroyed or cleaned up. It never ends by itself and
// stays still until an animation is played.
//
// Playing: play("showAnimation", false) shows the animation's first frame
// at once and then moves through its frames at the file's frame rate; once
// it reaches the last frame, that frame holds, the timeline stops playing
// and the last-frame callback runs (once). Looping, it wraps from the last
// frame to the first and runs the callback at every wrap. Values between
// keys are linear (fractional frames too), visibility steps.
//
// Nodes are found by name in the subtree of the node the timeline runs on;
// a track whose node is missing is skipped (logged once per play).
//
// Main thread only.

#include <functional>
#include <string>
#include <vector>

#include "engine/actions/Action.h"
#include "engine/core/RefPtr.h"
#include "engine/layout/TimelineData.h"
#include "engine/scene/Node.h"

namespace engine {

class Timeline : public Action {
  public:
    using Callback = std::function<void()>;

    /// An autoreleased timeline over `data`.
    static Timeline* create(TimelineData data);

    /// Starts the named animation from its first frame. False (logged, the
    /// timeline unchanged) for a name the file does not have.
    bool play(const std::string& animation, bool loop);
    /// Holds the current frame; resume() goes on from it.
    void pause();
    void resume();
    /// An animation is under way and not paused.
    bool isPlaying() const { return playing_ && !paused_; }
    /// A timeline that is not playing waits for play(): it needs no frames.
    bool needsFrames() const override { return isPlaying(); }
    bool isPaused() const { return paused_; }
    bool isLooping() const { return loop_; }
    /// Shows `frame` and stops playing (no callback).
    void gotoFrameAndPause(int frame);

    /// The frame shown (fractional between whole frames).
    double getCurrentFrame() const { return frame_; }
    const std::string& getCurrentAnimation() const { return current_; }
    bool hasAnimation(const std::string& name) const;
    /// Seconds from the first to the last frame of the animation (0 when unknown).
    double getAnimationDuration(const std::string& name) const;
    double getFrameRate() const { return data_.frameRate; }
    const TimelineData& getData() const { return data_; }

    /// Replaces the callback of the last frame.
    void setLastFrameCallback(Callback callback) { lastFrame_ = std::move(callback); }

  protected:
    explicit Timeline(TimelineData data);
    void onStart() override;
    double onStep(double dt) override;
    void onStop() override;

  private:
    void resolve();
    void apply(double frame);

    TimelineData data_;
    // Nodes of the tracks, in track order. The node the timeline runs on is
    // not retained (it owns the timeline); its descendants are.
    std::vector<RefPtr<Node>> nodes_;
    std::vector<Node*> resolved_;
    Callback lastFrame_;
    std::string current_;
    TimelineAnimation range_;
    double playTime_ = 0.0;  // seconds since play
    double frame_ = 0.0;
    bool playing_ = false;
    bool paused_ = false;
    bool loop_ = false;
    bool resolvedOnce_ = false;
};

}  // namespace engine
