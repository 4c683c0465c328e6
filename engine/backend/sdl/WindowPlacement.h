#pragma once
// WindowPlacement: where the window was (size and position in screen
// points, fullscreen), as the settings remember it, and the clamp that puts
// a remembered placement back onto a display that exists now — a monitor
// unplugged since, a smaller screen, a size from a broken settings file.
// Pure: the displays come in as rectangles. Main thread.

#include <optional>
#include <vector>

namespace engine::sdl {

struct ScreenRect {
    int x = 0;
    int y = 0;
    int width = 0;
    int height = 0;
    bool operator==(const ScreenRect&) const = default;
};

struct WindowPlacement {
    int width = 450;
    int height = 800;
    /// Top-left corner; none: centred on the first display.
    std::optional<int> x;
    std::optional<int> y;
    bool fullscreen = false;
    bool operator==(const WindowPlacement&) const = default;
};

/// The smallest window the game is still usable in.
inline constexpr int kMinWindowWidth = 240;
inline constexpr int kMinWindowHeight = 240;
/// How much of the window (its top strip, where the title bar is) must lie
/// on a display for the position to be kept.
inline constexpr int kMinVisible = 64;

/// `wanted` clamped to `displays` (usable areas; the first is the primary):
/// the size shrinks to fit the display it ends up on and never below the
/// minimum; a position whose top strip shows on no display is dropped
/// (centred on the first one). No displays: the size is only kept at least
/// at the minimum.
WindowPlacement clampToDisplays(const WindowPlacement& wanted,
                                const std::vector<ScreenRect>& displays);

}  // namespace engine::sdl
