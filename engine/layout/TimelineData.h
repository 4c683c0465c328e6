#pragma once
// TimelineData: the animations of one layout file as plain values — named
// frame ranges over one timeline of per-node tracks — read by LayoutLoader
// and played by Timeline. Any thread (a value).

#include <cstdint>
#include <map>
#include <string>
#include <vector>

namespace engine {

enum class TrackProperty : std::uint8_t { Position, Scale, Rotation, Opacity, Visible };

struct TimelineKey {
    double frame = 0.0;
    /// position: (x, y); scale: (sx, sy); rotation, opacity: (v, 0);
    /// visible: (1 or 0, 0).
    float value[2] = {0.0f, 0.0f};
};

struct TimelineTrack {
    std::string node;  ///< the node's name (unique in its file)
    TrackProperty property = TrackProperty::Position;
    std::vector<TimelineKey> keys;  ///< strictly rising frames, at least one
};

struct TimelineAnimation {
    int start = 0;  ///< first frame
    int end = 0;    ///< last frame, included
};

struct TimelineData {
    std::string file;  ///< for log lines
    double frameRate = 60.0;
    std::map<std::string, TimelineAnimation> animations;
    std::vector<TimelineTrack> tracks;
};

}  // namespace engine
