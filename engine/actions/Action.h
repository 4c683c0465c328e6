#pragma once
// Action: something that changes a node over time (or at once), driven by
// the ActionManager on the Director's frames. Actions are Ref objects;
// factories (`create…`) return them autoreleased, and running one on a node
// (Node::runAction) retains it until it ends or is stopped.
//
// Timing is linear in time: an action of duration d started in one frame
// receives the deltas of the following frames and ends in the frame where
// its elapsed time reaches d, to within a microsecond (0.4 s on 1/60 s
// frames ends on the 24th frame). Time left over in that frame goes on to
// the next step of a sequence, so sequences keep their total length.
//
// An action runs on one node at a time; running an action that is already
// running is refused. Main thread only.

#include "engine/core/Ref.h"

namespace engine {

class Node;

class Action : public Ref {
  public:
    static constexpr int kInvalidTag = -1;
    /// Times within this of each other are equal.
    static constexpr double kTimeEpsilon = 1e-6;

    Node* getTarget() const { return target_; }
    int getTag() const { return tag_; }
    void setTag(int tag) { tag_ = tag; }
    double getDuration() const { return duration_; }
    /// Started and neither finished nor stopped.
    bool isRunning() const { return running_; }
    /// Finished by reaching its end (not by being stopped).
    bool isDone() const { return done_; }

    // --- driving (the ActionManager and composite actions) ---
    /// (Re)starts on `target` from the beginning.
    void startWithTarget(Node* target);
    /// Advances by dt seconds. Returns the seconds left over when the
    /// action reached its end in this step (≥ 0), or -1 while it goes on
    /// (or when it was stopped meanwhile).
    double step(double dt);
    /// Stops where it is; a stopped action does nothing more.
    void stop();
    /// Whether the next frame's step can change anything. An action that
    /// waits for a call (a timeline that is not playing) says no, so a loop
    /// with nothing else to do may sleep.
    virtual bool needsFrames() const { return true; }

  protected:
    explicit Action(double duration) : duration_(duration < 0.0 ? 0.0 : duration) {}

    /// Called by startWithTarget, target_ set.
    virtual void onStart() {}
    /// Linear progress 0–1; instant actions get 1 once.
    virtual void update(float progress) { (void)progress; }
    /// How a step advances; composite actions replace it. The default
    /// advances this action's own clock and calls update.
    virtual double onStep(double dt);
    /// Called by stop() while running.
    virtual void onStop() {}

    Node* target_ = nullptr;
    double elapsed_ = 0.0;

  private:
    double duration_ = 0.0;
    int tag_ = kInvalidTag;
    bool running_ = false;
    bool done_ = false;
};

}  // namespace engine
