#pragma once
// WindowSettings: the desktop window's settings. The window's size,
// position and fullscreen are remembered in the settings file when it
// closes and restored at the next start (clamped onto a display that
// exists); window.pixel_scale forces a high-density drawable (2: twice the
// pixels per point) for screens and tests that need one. docs/settings.md
// lists them.
//
// Main thread (start-up and the window's end).

#include <vector>

#include "engine/store/Config.h"

namespace engine {
class KeyValueStore;
namespace sdl {
struct SdlWindowOptions;
struct WindowPlacement;
}  // namespace sdl
}  // namespace engine

namespace windowsettings {

inline constexpr const char* kWidth = "window.width";
inline constexpr const char* kHeight = "window.height";
inline constexpr const char* kX = "window.x";
inline constexpr const char* kY = "window.y";
inline constexpr const char* kFullscreen = "window.fullscreen";
inline constexpr const char* kPixelScale = "window.pixel_scale";

std::vector<engine::SettingSpec> windowSettingSpecs();

/// The size, position, fullscreen and forced pixel scale from `config`.
void applyWindowSettings(const engine::Config& config, engine::sdl::SdlWindowOptions& options);

/// Writes where the window was into `store` (the settings file).
void rememberWindow(engine::KeyValueStore& store, const engine::sdl::WindowPlacement& placement);

}  // namespace windowsettings
