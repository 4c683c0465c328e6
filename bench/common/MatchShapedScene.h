#pragma once
// A scene shaped like a match, for the frame benchmarks: 70 tiles of 5
// sprites (2 shown, one scaling for ever), 70 half-transparent sprites in a
// row, two progress bars and three hidden overlays. Its pictures are
// tests/engine/data's images/tile_64.png, head_80.png and bar_100x40.png,
// looked up under the resource root the caller set.

namespace engine {
class Scene;
}  // namespace engine

namespace mivo::bench {

/// A new (autoreleased) scene as above. Main thread.
engine::Scene* buildMatchShapedScene();

}  // namespace mivo::bench
