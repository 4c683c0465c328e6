/*
 * Plays frame ranges of keyed tracks on a node tree. Starting an animation or running the action
 * on a target looks up one node per track by name. Each step then turns elapsed seconds into a
 * frame, samples every track there and writes the values to the nodes. play() may come before
 * there is a target: it records the range and first frame, and onStart() shows them.
 */
#include "engine/layout/Timeline.h"

#include <algorithm>
#include <cmath>

#include "engine/core/Log.h"

namespace engine {

namespace {

// Tolerance in frames, not seconds, used wherever a computed frame is compared with a key or the
// end of a range.
constexpr double kFrameEpsilon = 1e-6;

// Depth-first search that tests the node itself before its children, so a track can name the root,
// and the first match wins when names repeat.
Node* findByName(Node* node, const std::string& name) {
    if (node->getName() == name) {
        return node;
    }
    for (Node* child : node->getChildren()) {
        if (Node* found = findByName(child, name)) {
            return found;
        }
    }
    return nullptr;
}

// The value of a track at `frame`: nearest key outside the keys, linear
// between two keys, the last key at or before the frame for visibility.
TimelineKey sample(const TimelineTrack& track, double frame) {
    // The track must hold at least one key, since front() and back() are read unchecked.
    const std::vector<TimelineKey>& keys = track.keys;
    if (frame <= keys.front().frame + kFrameEpsilon) {
        return keys.front();
    }
    if (frame >= keys.back().frame - kFrameEpsilon) {
        return keys.back();
    }
    // The two exits above leave a frame strictly between the first and last key, so upper_bound
    // can return neither begin() nor end(), and both neighbours exist. With keys at 10 and 20,
    // frame 15 gives a = 10 and b = 20.
    auto next = std::upper_bound(keys.begin(), keys.end(), frame,
                                 [](double f, const TimelineKey& k) { return f < k.frame; });
    const TimelineKey& b = *next;
    const TimelineKey& a = *(next - 1);
    if (track.property == TrackProperty::Visible || std::fabs(frame - b.frame) <= kFrameEpsilon) {
        return std::fabs(frame - b.frame) <= kFrameEpsilon ? b : a;
    }
    // Strictly rising key frames keep the divisor above zero. Frame 15 between keys 10 and 20
    // gives t = 0.5, so values 0 and 100 blend to 50.
    double t = (frame - a.frame) / (b.frame - a.frame);
    TimelineKey out;
    out.frame = frame;
    for (int i = 0; i < 2; ++i) {
        out.value[i] = static_cast<float>(a.value[i] + (b.value[i] - a.value[i]) * t);
    }
    return out;
}

}  // namespace

Timeline* Timeline::create(TimelineData data) {
    return autoreleased(new Timeline(std::move(data)));
}

Timeline::Timeline(TimelineData data) : Action(0.0), data_(std::move(data)) {}

bool Timeline::hasAnimation(const std::string& name) const {
    return data_.animations.count(name) != 0;
}

double Timeline::getAnimationDuration(const std::string& name) const {
    auto it = data_.animations.find(name);
    if (it == data_.animations.end()) {
        return 0.0;
    }
    // A range of 0 to 30 at 60 frames per second lasts 0.5 seconds.
    return (it->second.end - it->second.start) / data_.frameRate;
}

bool Timeline::play(const std::string& animation, bool loop) {
    auto it = data_.animations.find(animation);
    if (it == data_.animations.end()) {
        log("Timeline \"%s\": no animation \"%s\"", data_.file.c_str(), animation.c_str());
        return false;
    }
    current_ = animation;
    range_ = it->second;
    loop_ = loop;
    playTime_ = 0.0;
    playing_ = true;
    paused_ = false;
    frame_ = range_.start;
    // Lets resolve() log missing nodes again for this play.
    resolvedOnce_ = false;
    if (getTarget() != nullptr) {
        resolve();
        apply(frame_);
    }
    return true;
}

void Timeline::pause() {
    // A stopped timeline ignores pause(), so paused_ is only ever set while playing_ is.
    if (playing_) {
        paused_ = true;
    }
}

void Timeline::resume() {
    paused_ = false;
}

void Timeline::gotoFrameAndPause(int frame) {
    playing_ = false;
    paused_ = false;
    frame_ = frame;
    if (getTarget() != nullptr) {
        resolve();
        apply(frame_);
    }
}

void Timeline::onStart() {
    resolvedOnce_ = false;
    resolve();
    if (playing_) {
        apply(frame_);
    }
}

void Timeline::onStop() {
    // Releases the retained descendants; the playback state stays, and onStart() looks the nodes
    // up again.
    nodes_.clear();
    resolved_.clear();
}

void Timeline::resolve() {
    nodes_.clear();
    resolved_.clear();
    Node* root = getTarget();
    if (root == nullptr) {
        return;
    }
    for (const TimelineTrack& track : data_.tracks) {
        Node* node = findByName(root, track.node);
        if (node == nullptr && !resolvedOnce_) {
            log("Timeline \"%s\": no node \"%s\" under \"%s\"", data_.file.c_str(),
                track.node.c_str(), root->getName().c_str());
        }
        // Null entries are kept too, because apply() pairs resolved_ with the tracks by index.
        resolved_.push_back(node);
        // Retaining the root, which owns this timeline, would form a reference cycle.
        if (node != nullptr && node != root) {
            nodes_.emplace_back(node);
        }
    }
    resolvedOnce_ = true;
}

void Timeline::apply(double frame) {
    for (std::size_t i = 0; i < data_.tracks.size() && i < resolved_.size(); ++i) {
        Node* node = resolved_[i];
        if (node == nullptr) {
            continue;
        }
        const TimelineTrack& track = data_.tracks[i];
        TimelineKey k = sample(track, frame);
        switch (track.property) {
            case TrackProperty::Position:
                node->setPosition(k.value[0], k.value[1]);
                break;
            case TrackProperty::Scale:
                node->setScale(k.value[0], k.value[1]);
                break;
            case TrackProperty::Rotation:
                node->setRotation(k.value[0]);
                break;
            case TrackProperty::Opacity:
                // Rounds and clamps before narrowing, so 300 becomes 255 instead of wrapping round
                // to 44.
                node->setOpacity(
                    static_cast<std::uint8_t>(std::clamp(std::lround(k.value[0]), 0L, 255L)));
                break;
            case TrackProperty::Visible:
                node->setVisible(k.value[0] != 0.0f);
                break;
        }
    }
}

double Timeline::onStep(double dt) {
    if (!playing_ || paused_) {
        return -1.0;
    }
    RefPtr<Timeline> keep(this);  // the callback may destroy the node and stop us
    playTime_ += dt;
    double length = range_.end - range_.start;
    double advanced = playTime_ * data_.frameRate;
    // Sums of frame deltas land a hair off whole frames; a whole frame shows
    // its keys exactly.
    if (std::fabs(advanced - std::round(advanced)) < kFrameEpsilon) {
        advanced = std::round(advanced);
    }
    if (advanced < length - kFrameEpsilon) {
        frame_ = range_.start + advanced;
        apply(frame_);
        return -1.0;
    }
    // A range of a single frame ends here even when looping, which also keeps the division by
    // length below from dividing by zero.
    if (!loop_ || length <= 0.0) {
        frame_ = range_.end;
        apply(frame_);
        // Cleared before the callback, so a play() made inside it stays in force.
        playing_ = false;
        if (lastFrame_) {
            Callback callback = lastFrame_;  // it may replace itself
            callback();
        }
        return -1.0;
    }
    // Looping: keep the phase; each wrap passes the last frame once.
    double wraps = std::floor((advanced + kFrameEpsilon) / length);
    // With a length of 30, an advance of 31.5 gives one wrap and 1.5 frames into the next pass.
    double within = advanced - wraps * length;
    if (within < 0.0) {
        within = 0.0;
    }
    // Stored before the callback runs, so a play() from there can reset the time without being
    // overwritten.
    playTime_ = within / data_.frameRate;
    frame_ = range_.start + within;
    apply(frame_);
    if (lastFrame_) {
        Callback callback = lastFrame_;
        callback();
    }
    return -1.0;
}

}  // namespace engine
