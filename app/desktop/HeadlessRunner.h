#pragma once
// runHeadless: the frame loop of `mivogame --headless` without a window:
// the headless backend's recording renderer (nothing is drawn), the silent
// audio engine, the libcurl HTTP client when it was built, and the real
// monotonic clock, which the Director's time scale speeds up. Frames are
// paced at the animation interval of real time, so a scaled run still
// leaves the network and the server real time to answer.
//
// Returns 1 when launching fails, else 0. Main thread (it becomes it).

namespace engine {
class Application;
class Config;
}  // namespace engine

int runHeadless(engine::Application& app, const engine::Config& config);
