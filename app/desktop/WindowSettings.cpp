/*
 * Describes the window's settings, copies their values into the window options at start, and
 * writes the window's last placement back to the store. Reading and writing use the same keys,
 * which is how one run's placement reaches the next.
 */
#include "app/desktop/WindowSettings.h"

#include "engine/backend/sdl/SdlWindow.h"
#include "engine/backend/sdl/WindowPlacement.h"
#include "engine/store/KeyValueStore.h"

namespace windowsettings {
namespace {

// Used with both signs, since a display left of or above the main one has negative coordinates.
constexpr std::int64_t kFarAway = 1000000;  // screen points; past any desktop

engine::SettingSpec integer(const char* key, const char* env, const char* option,
                            std::optional<std::int64_t> value, std::int64_t min, std::int64_t max,
                            const char* help) {
    engine::SettingSpec s;
    s.key = key;
    s.envVar = env;
    s.option = option;
    // Without a value the spec gets no default, so the position can be absent and
    // applyWindowSettings can tell that from a real 0.
    if (value) {
        s.defaultValue = std::to_string(*value);
    }
    s.type = engine::SettingSpec::Type::Integer;
    s.min = min;
    s.max = max;
    s.help = help;
    return s;
}

}  // namespace

std::vector<engine::SettingSpec> windowSettingSpecs() {
    return {
        integer(kWidth, "MIVO_WINDOW_WIDTH", "--window-width", 450, engine::sdl::kMinWindowWidth,
                16384, "window width in screen points (remembered)"),
        integer(kHeight, "MIVO_WINDOW_HEIGHT", "--window-height", 800,
                engine::sdl::kMinWindowHeight, 16384,
                "window height in screen points (remembered)"),
        integer(kX, "MIVO_WINDOW_X", "--window-x", std::nullopt, -kFarAway, kFarAway,
                "window left edge in screen points, used with window.y (remembered; none: "
                "centred)"),
        integer(kY, "MIVO_WINDOW_Y", "--window-y", std::nullopt, -kFarAway, kFarAway,
                "window top edge in screen points, used with window.x (remembered; none: "
                "centred)"),
        integer(kFullscreen, "MIVO_WINDOW_FULLSCREEN", "--window-fullscreen", 0, 0, 1,
                "1: start fullscreen (remembered; F11 or Alt+Enter toggles)"),
        integer(kPixelScale, "MIVO_WINDOW_PIXEL_SCALE", "--window-pixel-scale", 0, 0, 4,
                "drawable pixels per window point, forced (0: the screen's own)"),
    };
}

void applyWindowSettings(const engine::Config& config, engine::sdl::SdlWindowOptions& options) {
    // The size already in the options is the fallback.
    options.width = static_cast<int>(config.getInt(kWidth, options.width));
    options.height = static_cast<int>(config.getInt(kHeight, options.height));
    // Half a position is of no use: with only one of the two set, the options keep their own.
    if (config.get(kX) && config.get(kY)) {
        options.x = static_cast<int>(config.getInt(kX));
        options.y = static_cast<int>(config.getInt(kY));
    }
    options.fullscreen = config.getInt(kFullscreen, 0) == 1;
    options.pixelScale = static_cast<int>(config.getInt(kPixelScale, 0));
    // The remembered position may lie on a display that has since been unplugged.
    options.clampToDisplays = true;
}

// The forced pixel scale is not written, so it never becomes a remembered value through this call.
void rememberWindow(engine::KeyValueStore& store, const engine::sdl::WindowPlacement& placement) {
    store.setInt(kWidth, placement.width);
    store.setInt(kHeight, placement.height);
    // Without a full position the earlier x and y stay in the store, while size and fullscreen are
    // still replaced.
    if (placement.x && placement.y) {
        store.setInt(kX, *placement.x);
        store.setInt(kY, *placement.y);
    }
    store.setInt(kFullscreen, placement.fullscreen ? 1 : 0);
}

}  // namespace windowsettings
